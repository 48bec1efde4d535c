"""The main frame keeps to the app: a page script that sends it to an inert
document or to the "files" scheme finds the app back, with its bridge."""
from harness import wait_for


def run(t):
    s, check = t.s, t.check

    def back_on_app():
        def ready():
            try:
                url = s.url()
                return isinstance(url, str) and url.startswith("tandrel://localhost/") and \
                    s.js("return document.readyState === 'complete' && typeof window.__TANDREL_IPC__") == "object"
            except Exception:
                return False
        return wait_for(ready, 15)

    for target in ["about:blank", "files://localhost/files/avatars/e2e.png",
                   "data:text/html,<p>elsewhere</p>"]:
        try:
            s.js("setTimeout(() => { location.href = arguments[0]; }, 0); return null;", target)
        except Exception as e:  # the page may go away while the script answers
            t.info("navigation script: %s" % e)
        ok = back_on_app()
        check(ok, "the main frame stays on (or returns to) the app after location.href = " + target, s.url() if ok else None)
        # A committed inert document is replaced by a fresh load of the app, which
        # may land just after the old page looked ready: ask until a page answers.
        answers = []

        def bridge_answers():
            try:
                r = s.invoke("get_local_user")
            except Exception as e:  # the page went away while the script ran
                r = {"error": str(e)}
            answers.append(r)
            return isinstance(r, dict) and isinstance(r.get("ok"), dict) and r["ok"].get("id") == "local-default"
        check(wait_for(bridge_answers, 15), "the bridge answers after trying " + target, answers[-1] if answers else None)
