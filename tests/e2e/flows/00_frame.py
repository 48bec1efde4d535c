"""The frame and the shell: the app origin, the bridge, shell commands,
the "files" scheme, refused navigation and the second launch."""
import os
import subprocess
import time
from harness import wait_for


def run(t):
    s, check = t.s, t.check
    js, invoke, BIN = s.js, s.invoke, t.binary

    def fetch_status(url):
        return s.js_async("const done = arguments[arguments.length - 1];"
                          "fetch(arguments[0]).then(async r => done([r.status, r.headers.get('content-type'),"
                          " (await r.arrayBuffer()).byteLength]), e => done(['error', String(e)]));", url)

    url = s.url()
    check(isinstance(url, str) and url.startswith("tandrel://localhost/"), "the window shows the app origin tandrel://localhost/", url)
    ready = wait_for(lambda: js("return document.readyState") == "complete")
    check(ready, "the page finished loading")
    title = s.req("GET", "/title")
    check(isinstance(title, str) and len(title) > 0, "the embedded index.html has a title", title)
    rect = s.req("GET", "/window/rect")
    check(isinstance(rect, dict) and rect.get("width") == 1280 and rect.get("height") == 820,
          "the window opens at 1280x820", rect)

    s.screenshot("window.png")
    # The shell tells the page when the view paints without compositing (no
    # hardware GL, as under Xvfb), so entry animations are left out there.
    with open(os.path.join(s.work, "stderr.log"), errors="replace") as f:
        flat = "software GL: the web view paints without compositing" in f.read()
    mark = js("return document.documentElement.classList.contains('without-compositing')")
    check(mark == flat, "<html> carries without-compositing exactly when the view paints without compositing",
          [mark, flat])
    if flat:
        anim = js("const p = document.querySelector('.page'); return p ? getComputedStyle(p).animationName : 'none'")
        check(anim == "none", "pages appear without the entry animation there", anim)
    shape = js("const o = window.__TANDREL_IPC__; return [typeof o, Object.isFrozen(o), typeof o.invoke, typeof o.listen];")
    check(shape == ["object", True, "function", "function"], "the bridge object is injected and frozen", shape)
    frame = s.req("POST", "/execute/async", {"script":
        "const done = arguments[0]; const f = document.createElement('iframe'); f.srcdoc = '<p>x</p>';"
        "f.onload = () => done(typeof f.contentWindow.__TANDREL_IPC__); document.body.appendChild(f);", "args": []})
    check(frame == "undefined", "frames get no bridge object", frame)

    r = invoke("get_startup_info")
    check(r == {"ok": {"server_ready": True, "error": None, "problem": None, "path": None, "error_log": None}},
          "get_startup_info round-trips", r)
    r = invoke("get_local_user", {"e2e_marker": "E2E-SECRET-ARG-7f3a"})
    check(isinstance(r, dict) and isinstance(r.get("ok"), dict) and r["ok"].get("id") == "local-default",
          "get_local_user resolves with local-default", r)
    r = invoke("nope")
    check(r == {"err": "Command nope not found", "type": "string"}, "an unknown command rejects with its text", r)
    r = invoke("plugin:notification|is_permission_granted")
    check(r == {"ok": True}, "a granted shell command answers", r)
    r = invoke("plugin:opener|open_url", {"url": "https://example.com"})
    check(isinstance(r, dict) and "err" in r, "a shell command outside the grant is refused", r)

    # The page's own content security policy admits "files" for images
    # only, so the scheme is exercised the way the page uses it; the exact
    # statuses are covered by the unit tests and the driver's "@files".
    def image(url):
        return s.req("POST", "/execute/async", {"script":
            "const done = arguments[1]; const i = new Image(); i.onload = () => done(i.naturalWidth);"
            "i.onerror = () => done('error'); i.src = arguments[0];", "args": [url]})
    check(image("files://localhost/files/avatars/e2e.png?v=1") == 1, "files serves an avatar")
    for path in ["files://localhost/files/../dev.db", "files://localhost/files/%2e%2e/dev.db",
                 "files://localhost/files/dev.db", "files://localhost/files/boot.log",
                 "files://localhost/etc/passwd", "files://localhost/files/avatars/link.png",
                 "files://localhost/files/avatars/none.png"]:
        check(image(path) == "error", "files serves nothing for " + path)
    # Where the page's policy lets fetch reach the scheme, the statuses too.
    probe = fetch_status("files://localhost/files/avatars/e2e.png")
    if probe and probe[0] != "error":
        check(probe[:2] == [200, "image/png"], "files answers 200 image/png for an avatar", probe)
        for path in ["files://localhost/files/../dev.db", "files://localhost/files/dev.db",
                     "files://localhost/etc/passwd", "files://localhost/files/avatars/link.png"]:
            got = fetch_status(path)
            check(got[0] == 403, "files refuses " + path + " with 403", got)
    else:
        t.info("the page's content security policy keeps fetch away from files://")

    before = s.url()
    js("window.location.href = 'file:///etc/passwd';")
    time.sleep(0.5)
    after = s.url()
    check(isinstance(after, str) and after == before and after.startswith("tandrel://localhost/"),
          "navigation to file:// is refused", [before, after])

    js("window.__e2eEvents = []; window.__TANDREL_IPC__.listen('open-md-from-argv', e => window.__e2eEvents.push(e));")
    time.sleep(0.2)
    # A relative name is made absolute against the second launch's own folder.
    launch_dir = os.path.join(t.work, "launch-here")
    os.makedirs(launch_dir, exist_ok=True)
    second = subprocess.run([BIN, "notes/a.md", "other.txt"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            timeout=30, cwd=launch_dir)
    check(second.returncode == 0, "a second launch exits 0", second.returncode)
    events = wait_for(lambda: (lambda e: e if e and len(e) >= 2 else None)(js("return window.__e2eEvents")), 10)
    check(events == [{"event": "open-md-from-argv", "payload": os.path.join(launch_dir, "other.txt")},
                     {"event": "open-md-from-argv", "payload": os.path.join(launch_dir, "notes/a.md")}],
          "each file of the second launch reaches the page, absolute against its own folder, the last first", events)

