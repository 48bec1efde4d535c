"""Sync conflicts the page is told of stay a screenful: a background pass
pulls 251 rows the local data refuses, one of them named by a row id of
megabytes; the alert lists 20 of them with their texts cut short, counts
the rest, and the window still answers."""
import json
import threading

from harness import linked_program, wait_for

HUGE_ID = "r" * (4 << 20)


def refused_contact(row_id, revision):
    # A nickname one character over its bound: the pull refuses the row.
    data = {"id": row_id, "nickname": "长" * 201, "importance": "medium",
            "created_at": "2026-12-01T08:00:00.000Z", "updated_at": "2026-12-01T08:00:00.000Z"}
    return {"kind": "contact", "op": "INSERT", "row_id": row_id, "revision": revision, "data": data}


def run(t):
    check = t.check
    linked = threading.Event()
    # The program's pass is answered once its page listens (`release`).
    release = threading.Event()

    def pull(entry):
        since = json.loads(entry["body"] or b"{}").get("since_revision", 0)
        if not linked.is_set():
            return 200, "application/json", {"rows": [], "has_more": False, "latest_revision": 0}
        if since < 1 and release.wait(90):
            rows = [refused_contact(HUGE_ID, 1)] + [refused_contact("e2e-refused-%03d" % i, 1) for i in range(199)]
            return 200, "application/json", {"rows": rows, "has_more": True, "latest_revision": 1}
        if since < 2:
            rows = [refused_contact("e2e-refused-%03d" % i, 2) for i in range(199, 250)]
            return 200, "application/json", {"rows": rows, "has_more": False, "latest_revision": 2}
        return 200, "application/json", {"rows": [], "has_more": False, "latest_revision": since}

    try:
        with linked_program(t, "sync-conflicts", pull, signed_in=lambda home: linked.set()) as (own, s):
            if s is None:
                return
            s.nav("设置")
            check(s.wait_text("☁️ 云同步", 15), "the settings page is open")
            # The program's own pass at start brings the refused rows.
            release.set()
            text = wait_for(lambda: s.alert_text(), 60) or ""
            lines = text.split("\n")
            check(lines[0] == "同步冲突：" and len(lines) == 22, "the conflict alert holds 20 conflicts and a count",
                  "%d lines: %s" % (len(lines), text[:300]))
            check(len(text) < 8000, "the alert is a screenful, not megabytes", len(text))
            check(any(l.startswith("contact:" + "r" * 120 + "… — ") for l in lines),
                  "the row id of megabytes is cut to 120 characters", [l[:60] for l in lines[1:3]])
            check(lines[-1] == "…另有 231 条冲突（详见控制台）", "the rest are counted, those not listed included",
                  lines[-1])
            if text:
                s.accept_alert()
            check(wait_for(lambda: s.alert_text() is None, 10) and s.js("return document.title") is not None,
                  "the window answers once the alert is closed")
            check(own.quit(), "the program accepts quit")
    finally:
        release.set()
