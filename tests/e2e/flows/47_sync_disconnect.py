"""Disconnecting always works: with a linked account whose service answers
slowly and never says its changes are over, 立即同步 runs, 断开连接 can
still be pressed, and the card turns unlinked at once, without waiting for
the pass."""
import json
import threading
import time

from harness import linked_program, wait_for


def run(t):
    check, svc = t.check, t.service

    # Ends its changes for the sign-in; once `endless` is set, every page
    # comes after a second and says there is more.
    endless = threading.Event()

    def pull(entry):
        since = json.loads(entry["body"] or b"{}").get("since_revision", 0)
        if not endless.is_set():
            return 200, "application/json", {"rows": [], "has_more": False, "latest_revision": since}
        time.sleep(1)
        return 200, "application/json", {"rows": [], "has_more": True, "latest_revision": since + 1}

    try:
        with linked_program(t, "sync-disconnect", pull, signed_in=lambda home: endless.set()) as (own, s):
            if s is None:
                return
            s.nav("设置")
            check(s.wait_text("● 已连接", 15), "the cloud card says the account is linked")
            s.press("🔄 立即同步")
            running = s.find_role("button", "同步中…", 10)
            check(running is not None, "立即同步 runs against the endless service")
            pulls = len(svc.requests_to("/api/sync/pull"))
            check(wait_for(lambda: len(svc.requests_to("/api/sync/pull")) > pulls + 1, 15),
                  "the pass goes on asking for pages")
            button = s.find_role("button", "断开连接", 5)
            check(button is not None and s.js("return !arguments[0].disabled", button),
                  "断开连接 can be pressed while the sync runs")
            if button is None:
                return
            # The confirmation opens from a timer, so no driver command waits on it.
            s.js("setTimeout(() => arguments[0].click(), 0)", button)
            asked = wait_for(lambda: s.alert_text(), 5)
            check(asked is not None, "disconnecting asks first", asked)
            if asked:
                s.accept_alert()
            check(s.wait_text("○ 未连接", 5), "the card is unlinked at once, the pass still running",
                  (s.body_text() or "")[:300])
            check(s.find_role("button", "连接云账号", 5) is not None, "the login form is offered again")
            s.screenshot("sync-disconnect.png")
            check(own.quit(), "the program accepts quit")
    finally:
        endless.clear()
