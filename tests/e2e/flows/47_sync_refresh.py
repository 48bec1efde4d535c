"""An open page learns what a background sync pass brought: with a linked
account, the contact page stays open while the program's own pass pulls
the contact renamed on another device, and shows the new name as the pass
ends, without being left or reloaded."""
import json
import threading
import time

from harness import linked_program, wait_for

CONTACT = "e2e-sync-laowang"


def contact_row(nickname, revision, updated_at):
    data = {"id": CONTACT, "nickname": nickname, "name": None, "importance": "medium",
            "created_at": "2026-12-01T08:00:00.000Z", "updated_at": updated_at}
    return {"kind": "contact", "op": "UPDATE" if revision > 1 else "INSERT", "row_id": CONTACT,
            "revision": revision, "data": data}


def run(t):
    check = t.check

    # The service: the account's contact at revision 1; its rename at
    # revision 2 is answered only once the page is open (`release`), so the
    # pass that brings it runs while the user looks at the contact.
    release = threading.Event()
    answered = {}

    def pull(entry):
        since = json.loads(entry["body"] or b"{}").get("since_revision", 0)
        rows, latest = [], since
        if since < 1:
            rows, latest = [contact_row("老王", 1, "2026-12-01T08:00:00.000Z")], 1
        elif since < 2 and release.wait(90):
            rows, latest = [contact_row("王老五", 2, "2026-12-02T08:00:00.000Z")], 2
            answered["at"] = time.time()
        return 200, "application/json", {"rows": rows, "has_more": False, "latest_revision": latest}

    try:
        # The data folder signs in (the first pass brings 老王).
        with linked_program(t, "sync-refresh", pull) as (own, s):
            if s is None:
                return
            def title():
                return s.js("return document.querySelector('h1.contact-head__title')?.textContent || ''") or ""

            s.nav("联系人")
            s.click_link("/contacts/" + CONTACT, "老王")
            check(wait_for(lambda: "老王" in title(), 15) and s.wait_still(),
                  "the contact page shows the contact the account holds", title())
            # The program's background pass has asked for what changed; the
            # service answers now, while the page stays open.
            release.set()
            shown = wait_for(lambda: "王老五" in title(), 20)
            check(shown, "the open contact page shows the name the background pass pulled", title())
            if shown and "at" in answered:
                t.info("pulled name shown %.2f s after the service answered" % (time.time() - answered["at"]))
            check((s.path() or "").startswith("/contacts/" + CONTACT), "the page stayed where the user was", s.path())
            s.screenshot("sync-refresh.png")
            check(own.quit(), "the program accepts quit")
    finally:
        release.set()
