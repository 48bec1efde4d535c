"""An open page learns what a background sync pass brought: with a linked
account, the contact page stays open while the program's own pass pulls
the contact renamed on another device, and shows the new name as the pass
ends, without being left or reloaded."""
import json
import os
import subprocess
import threading
import time

from harness import OwnProgram, wait_for

CONTACT = "e2e-sync-laowang"
ROUTES = ["/api/auth/login", "/api/sync/manifest", "/api/sync/push", "/api/sync/pull"]


def contact_row(nickname, revision, updated_at):
    data = {"id": CONTACT, "nickname": nickname, "name": None, "importance": "medium",
            "created_at": "2026-12-01T08:00:00.000Z", "updated_at": updated_at}
    return {"kind": "contact", "op": "UPDATE" if revision > 1 else "INSERT", "row_id": CONTACT,
            "revision": revision, "data": data}


def run(t):
    check, svc = t.check, t.service
    work = os.path.join(t.work, "sync-refresh")
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)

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

    svc.json_route("POST", "/api/auth/login", {"user_id": "acct-e2e", "access_token": "tok-e2e",
                                               "refresh_token": "tok-r", "device_id": "dev-e2e"})
    svc.json_route("POST", "/api/sync/manifest", {"schema_version": 1, "server_revision": 0})
    svc.json_route("POST", "/api/sync/push", {"accepted": [], "conflicts": [], "server_revision": 0})
    svc.route("POST", "/api/sync/pull", pull)
    try:
        # The data folder signs in (the first pass brings 老王).
        line = "cloud_login " + json.dumps({"server_url": svc.url, "email": "e2e@example.com", "password": "pw"}) + "\n"
        made = subprocess.run([os.path.join(os.path.dirname(t.binary), "tandrel-invoke")], input=line.encode(),
                              env=dict(os.environ, XDG_DATA_HOME=home), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=60)
        check(b'"linked":true' in made.stdout, "a data folder signs in to the loopback service", made.stdout[-300:])

        with OwnProgram(t, work, {"TANDREL_SERVER_URL": svc.url}) as own:
            s = own.start()
            check(s is not None, "a program starts on the linked data folder")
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
        with svc.lock:
            for path in ROUTES:
                svc.routes.pop(("POST", path), None)
