"""Shared pieces of the end-to-end test: checks, the WebDriver client, one
program session, and a loopback fake of the cloud service.

The driver (drive.py) starts WebKitWebDriver and the program once; the base
checks and every flow in flows/ share that session through a `Session`
object.  A flow that needs a program started differently (another
environment, a second data folder) opens its own with `Harness.start`.

File dialogs: every program started here runs with "--automation" and
$TANDREL_AUTOMATION_DIALOG_FILE naming "dialog-answer" in its session
folder.  While that file exists, the shell's open and save dialogs answer
its content instead of showing (empty = cancelled), re-read on every
dialog: `Session.set_dialog_answer(path | "" | None)`.  A fixed answer can
also be given as $TANDREL_AUTOMATION_DIALOG_PATH through `extra_env`.
Neither variable has any effect without "--automation".

Script dialogs: the page's alert, confirm and prompt show the program's own
boxes.  Under "--automation" the shell exposes the open box as the state of
its D-Bus action "automation-script-dialog" and presses it when the action
is activated: `Session.script_dialog()` / `press_script_dialog(what)`, and
`alert_text` / `accept_alert` / `dismiss_alert` on top of them.
"""
import base64, json, os, signal, socket, subprocess, threading, time, urllib.error, urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def wait_for(fn, seconds=10.0, step=0.1):
    end = time.time() + seconds
    while time.time() < end:
        v = fn()
        if v:
            return v
        time.sleep(step)
    return fn()


def alive(pid):
    try:
        os.kill(pid, 0)
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except (OSError, IOError):
        return False


def quit_program(pid, seconds=30.0):
    """Quits the running program through its D-Bus "quit" action (closing
    its window only hides it, and a later start would be handed to it) and
    waits until the process has gone.  True when it has."""
    subprocess.run(["gdbus", "call", "--session", "--dest", "com.tandrel.desktop", "--object-path",
                    "/com/tandrel/desktop", "--method", "org.freedesktop.Application.ActivateAction",
                    "quit", "[]", "{}"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
    return bool(wait_for(lambda: not alive(pid), seconds))


def process_cpu_ms(pid):
    """CPU time (user + system, ms) used so far by the program's process and
    by each of its child processes (the web view's web and network
    processes), as {"program": ms, "WebKitWebProces": ms, ...}; children of
    the same name add up.  For benchmarks: take it before and after a step."""
    tick = os.sysconf("SC_CLK_TCK")

    def stat(p):
        with open("/proc/%s/stat" % p) as f:
            text = f.read()
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        return name, int(fields[1]), (int(fields[11]) + int(fields[12])) * 1000.0 / tick

    out = {}
    try:
        out["program"] = stat(pid)[2]
    except (OSError, IOError, ValueError):
        return out
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            name, ppid, ms = stat(entry)
        except (OSError, IOError, ValueError):
            continue
        if ppid == pid:
            out[name] = out.get(name, 0.0) + ms
    return out


class Checks:
    def __init__(self):
        self.failures = []
        self.area = ""

    def check(self, cond, what, detail=None):
        label = (self.area + ": " if self.area else "") + what
        if cond:
            print("  ok   " + label)
        else:
            print("  FAIL " + label + ("" if detail is None else ": " + repr(detail)[:600]))
            self.failures.append(label)
        return bool(cond)

    def info(self, text):
        print("  info " + (self.area + ": " if self.area else "") + text)


class FakeService:
    """A loopback stand-in for the cloud service.  Flows register answers
    per (method, path) and read what was received.  Unregistered paths
    answer 404 with a JSON error, so nothing reaches a real service."""

    def __init__(self):
        self.routes = {}
        self.received = []
        self.lock = threading.Lock()
        outer = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *a):
                pass

            def _serve(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                path = self.path.split("?", 1)[0]
                entry = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()),
                         "body": body}
                with outer.lock:
                    outer.received.append(entry)
                    handler = outer.routes.get((self.command, path))
                if handler is None:
                    status, ctype, out = 404, "application/json", b'{"error":"not found"}'
                else:
                    status, ctype, out = handler(entry)
                    if isinstance(out, (dict, list)):
                        out = json.dumps(out).encode()
                    elif isinstance(out, str):
                        out = out.encode()
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(out)))
                self.end_headers()
                self.wfile.write(out)

            do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = _serve

        self.port = free_port()
        self.server = ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = "http://127.0.0.1:%d" % self.port

    def route(self, method, path, handler):
        """handler(entry) -> (status, content_type, body: bytes|str|dict|list)."""
        with self.lock:
            self.routes[(method, path)] = handler

    def json_route(self, method, path, value, status=200):
        self.route(method, path, lambda e: (status, "application/json", value))

    def requests_to(self, path):
        with self.lock:
            return [r for r in self.received if r["path"].split("?", 1)[0] == path]

    def stop(self):
        self.server.shutdown()


class WebDriver:
    def __init__(self, work):
        self.port = free_port()
        self.proc = subprocess.Popen(["WebKitWebDriver", "--port=%d" % self.port],
                                     stdout=open(os.path.join(work, "webdriver.log"), "a"),
                                     stderr=subprocess.STDOUT)
        self.base = "http://127.0.0.1:%d" % self.port
        for _ in range(50):
            try:
                urllib.request.urlopen(self.base + "/status", timeout=1)
                break
            except Exception:
                time.sleep(0.1)

    def req(self, method, path, body=None, timeout=40):
        data = json.dumps(body).encode() if body is not None else None
        r = urllib.request.Request(self.base + path, data=data, method=method,
                                   headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(r, timeout=timeout) as resp:
                return json.loads(resp.read())["value"]
        except urllib.error.HTTPError as e:
            try:
                return {"webdriver_error": json.loads(e.read()).get("value")}
            except Exception:
                return {"webdriver_error": str(e)}

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Session:
    """One program under WebDriver.  `work` holds its wrapper files: pid,
    status and stderr.log."""

    def __init__(self, driver, sid, work, home, bus=None):
        self.driver, self.sid, self.work, self.home = driver, sid, work, home
        self.bus = bus  # the program's D-Bus session address (None: this process's)
        self.S = "/session/" + sid
        self.pid = int(open(os.path.join(work, "pid")).read())
        self.data_dir = os.path.join(home, "com.tandrel.desktop")

    # --- raw WebDriver
    def req(self, method, path, body=None, timeout=40):
        return self.driver.req(method, self.S + path, body, timeout)

    def js(self, script, *args):
        return self.req("POST", "/execute/sync", {"script": script, "args": list(args)})

    def js_async(self, script, *args, timeout=40):
        """script gets its arguments and, last, the callback `done`."""
        return self.req("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=timeout)

    def invoke(self, cmd, args=None):
        """A command through the page's bridge: {"ok": result} or {"err": text}."""
        return self.js_async(
            "const done = arguments[arguments.length - 1];"
            "window.__TANDREL_IPC__.invoke(arguments[0], arguments[1])"
            ".then(r => done({ok: r}), e => done({err: e, type: typeof e}));", cmd, args)

    def url(self):
        return self.req("GET", "/url")

    def go(self, path):
        """In-app navigation to a path of the page (through the router)."""
        self.js("window.history.pushState(null, '', arguments[0]);"
                "window.dispatchEvent(new PopStateEvent('popstate'));", path)

    # --- reaching pages as a user does (clicks, never an address)
    def nav(self, label, seconds=15.0):
        """Goes to a section through the frame's own navigation, as a user
        does: the entry named label ("今天", "联系人", "待办", "日程", "笔记",
        "项目", "标签", "归档", "设置") of the sidebar, or of the bottom bar
        in a narrow window, else of the drawer opened with "☰".  Waits until
        the entry is the active one."""
        # The entry a click would reach: on the screen and not covered.
        pick = ("return [...document.querySelectorAll('.app-shell__menu a, .bottom-nav a')].find(a => {"
                " const l = a.querySelector('.app-shell__menu-label, .bottom-nav__label');"
                " if (l?.textContent !== arguments[0]) return false;"
                " const r = a.getBoundingClientRect(); if (r.width <= 0 || r.height <= 0) return false;"
                " const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);"
                " return !!hit && a.contains(hit); }) || null")
        active = ("return [...document.querySelectorAll('a.app-shell__menu-item--active, a.bottom-nav__tab--active')]"
                  ".some(x => x.querySelector('.app-shell__menu-label, .bottom-nav__label')?.textContent === arguments[0])")
        rect = "const r = arguments[0].getBoundingClientRect(); return [r.x, r.y, r.width, r.height]"
        r = None
        for attempt in range(6):
            entry = wait_for(lambda: self.js(pick, label), 2)
            if not entry:
                # Neither the sidebar nor the bottom bar shows it: the drawer
                # (opened again if a resize closed it meanwhile).
                menu = self.find_role("button", "打开菜单", 2)
                if menu:
                    self.click(menu)
                continue
            # A drawer sliding in or out (a resize closes it) moves the entry
            # under the pointer: a click then lands on the page beneath, as a
            # hurried user's would.  Click once the entry rests.
            before = self.js(rect, entry)
            time.sleep(0.15)
            if self.js(rect, entry) != before or not self.js(pick, label):
                continue
            r = self.click(entry)
            if isinstance(r, dict) and "webdriver_error" in r:
                time.sleep(0.3)  # a drawer still sliding in takes no click yet
                continue
            # The last try waits as long as asked; a click that went astray
            # is tried again.
            if wait_for(lambda: self.js(active, label), seconds if attempt == 5 else min(seconds, 5.0)):
                return True
        if r is None:
            raise RuntimeError("the navigation entry %s could not be reached" % label)
        return False

    def shown_button(self, name, seconds=10.0):
        """The button named name (its aria-label, else its text) that a click
        would reach: on the screen, not covered, and at rest (not sliding in
        with a drawer); None when none shows."""
        def rest():
            b = self.js(_SHOWN_BUTTON_SCRIPT, name)
            if not b:
                return None
            rect = "const r = arguments[0].getBoundingClientRect(); return [r.x, r.y, r.width, r.height]"
            before = self.js(rect, b)
            time.sleep(0.15)
            return b if self.js(rect, b) == before and self.js(_SHOWN_BUTTON_SCRIPT, name) else None
        return wait_for(rest, seconds)

    def open_palette(self, seconds=15.0):
        """Opens the search palette as a user does: the frame's "搜索" button
        where it shows (the sidebar, the bottom bar), else the one in the
        drawer, opened with "☰" first (the window between the two)."""
        if self.js("return !!document.querySelector('[role=dialog][aria-label=\"搜索\"]')"):
            return
        button = self.shown_button("搜索", 2)
        if not button:
            menu = self.shown_button("打开菜单", seconds)
            if not menu:
                raise RuntimeError("neither 搜索 nor the drawer's 打开菜单 shows")
            self.click(menu)
            button = self.shown_button("搜索", seconds)
        if not button:
            raise RuntimeError("no 搜索 button can be reached")
        self.click(button)

    def open_by_palette(self, query, text=None, seconds=15.0):
        """Opens a record as a user finds it: the frame's "搜索" button (in the
        drawer where the sidebar is folded away), the query typed into the
        palette, then the result holding text (default: the query) clicked."""
        self.open_palette(seconds)
        box = self.find("[role=dialog] input[aria-label='搜索关键词']", seconds)
        self.type(box, query)
        want = query if text is None else text
        item = wait_for(lambda: self.js("return [...document.querySelectorAll('[role=dialog] [role=option]')]"
                                        ".find(o => o.textContent.includes(arguments[0])) || null", want), seconds)
        if not item:
            raise RuntimeError("the palette found no " + want)
        return self.click(item)

    def link_to(self, href_start, text=None, seconds=15.0):
        """The first shown link whose address starts with href_start (and,
        given text, whose text holds it): a list row, a chip, a button-link."""
        script = ("return [...document.querySelectorAll('a[href]')].find(a => a.getAttribute('href').startsWith(arguments[0])"
                  " && (arguments[1] === null || a.textContent.includes(arguments[1]))"
                  " && a.getClientRects().length > 0) || null")
        return wait_for(lambda: self.js(script, href_start, text), seconds)

    def click_link(self, href_start, text=None, seconds=15.0):
        """Clicks link_to(...) (after scrolling it into view); raises when none
        shows.  A list that redraws under the pointer (a filter settling) has
        its link found again, as a user's eye would."""
        for attempt in range(3):
            el = self.link_to(href_start, text, seconds)
            if not el:
                raise RuntimeError("no link to %s%s" % (href_start, "" if text is None else " holding " + text))
            self.js("arguments[0].scrollIntoView({block: 'center'})", el)
            r = self.click(el)
            if not (isinstance(r, dict) and "webdriver_error" in r):
                return r
            if r["webdriver_error"].get("error") != "stale element reference" or attempt == 2:
                raise RuntimeError("the link to %s could not be clicked: %r" % (href_start, r))
            time.sleep(0.3)

    def press(self, role_name, seconds=15.0, role="button"):
        """Clicks the element of that role and accessible name; raises when none shows."""
        el = self.find_role(role, role_name, seconds)
        if not el:
            raise RuntimeError("no %s %s" % (role, role_name))
        self.js("arguments[0].scrollIntoView({block: 'center'})", el)
        return self.click(el)

    def path(self):
        """The page's path and query."""
        return self.js("return location.pathname + location.search")

    def wait_path(self, test, seconds=15.0):
        """Waits until test(path) holds for the page's path (a str is a prefix); returns the path or None."""
        fn = (lambda p: p.startswith(test)) if isinstance(test, str) else test
        return wait_for(lambda: (lambda p: p if isinstance(p, str) and fn(p) else None)(self.path()), seconds)

    def find(self, css, seconds=10.0):
        """The first element matching css (waits for it), or None."""
        def one():
            r = self.req("POST", "/element", {"using": "css selector", "value": css})
            return r if isinstance(r, dict) and "webdriver_error" not in r else None
        el = wait_for(one, seconds)
        return el

    def find_all(self, css):
        r = self.req("POST", "/elements", {"using": "css selector", "value": css})
        return r if isinstance(r, list) else []

    def find_by_text(self, text, tag="*", seconds=10.0):
        xp = "//%s[normalize-space(.)=%s]" % (tag, _xpath_literal(text))
        def one():
            r = self.req("POST", "/element", {"using": "xpath", "value": xp})
            return r if isinstance(r, dict) and "webdriver_error" not in r else None
        return wait_for(one, seconds)

    def find_role(self, role, name, seconds=10.0):
        """An element by ARIA role and accessible name, found in the page
        (buttons, links, textboxes, checkboxes…)."""
        def one():
            return self.js(_ROLE_SCRIPT, role, name)
        el = wait_for(one, seconds)
        return el

    @staticmethod
    def eid(el):
        return next(iter(el.values())) if isinstance(el, dict) else el

    def click(self, el):
        """Clicks el once it stands still: a WebDriver click aims at the
        element's centre as measured at that moment, so a panel still growing
        (a result arriving, a form closing above it) would take the click
        somewhere else."""
        self.settle(el)
        return self.req("POST", "/element/%s/click" % self.eid(el), {})

    def settle(self, el, seconds=2.0):
        """Waits (at most `seconds`) until el's box is the same over two frames."""
        end = time.time() + seconds
        while time.time() < end:
            still = self.js_async(_SETTLE_SCRIPT, el, timeout=10)
            if still is not False:  # True, or the element is gone (the click reports that)
                return

    def type(self, el, text):
        return self.req("POST", "/element/%s/value" % self.eid(el), {"text": text})

    def clear(self, el):
        return self.req("POST", "/element/%s/clear" % self.eid(el), {})

    def text(self, el):
        return self.req("GET", "/element/%s/text" % self.eid(el))

    def body_text(self):
        return self.js("return document.body.innerText")

    def wait_text(self, text, seconds=10.0):
        return wait_for(lambda: text in (self.body_text() or ""), seconds)

    def wait_still(self, seconds=10.0):
        """Waits until the page's entry animations (fades, slides) have ended:
        no finite animation still running and the page fully opaque.  Endless
        ones (a spinner) do not count.  True once still."""
        return wait_for(lambda: self.js(
            "const page = document.querySelector('.page');"
            " if (page && getComputedStyle(page).opacity !== '1') return false;"
            " if (!document.getAnimations) return true;"
            " return document.getAnimations().every(a => a.playState !== 'running'"
            "   || !a.effect || a.effect.getComputedTiming().endTime === Infinity)"), seconds)

    def keys(self, keys):
        """Key presses through the actions API (a list of key values)."""
        actions = []
        for k in keys:
            actions += [{"type": "keyDown", "value": k}, {"type": "keyUp", "value": k}]
        self.req("POST", "/actions", {"actions": [{"type": "key", "id": "kb", "actions": actions}]})
        self.req("DELETE", "/actions")

    def chord(self, *keys):
        """Keys held together, pressed in order and released in reverse
        (e.g. chord("\ue009", "s") for Ctrl+S)."""
        actions = [{"type": "keyDown", "value": k} for k in keys]
        actions += [{"type": "keyUp", "value": k} for k in reversed(keys)]
        self.req("POST", "/actions", {"actions": [{"type": "key", "id": "kb", "actions": actions}]})
        self.req("DELETE", "/actions")

    # --- the page's script dialogs (the program's own boxes)
    def script_dialog(self):
        """The program's open script dialog box, read through the shell's
        automation hook: {"kind", "title", "text", "buttons": [{"label",
        "destructive"}], "default", "entry" (prompt only)}, or None."""
        return script_dialog_state(self.bus)

    def press_script_dialog(self, what):
        """Acts on the open box as a user would: "click:确定", "click:取消",
        "key:Return", "key:Escape", or "text:VALUE" (types into a prompt)."""
        return press_script_dialog(what, self.bus)

    def alert_text(self):
        """The open script dialog's text, or None."""
        box = self.script_dialog()
        return box["text"] if box else None

    def accept_alert(self):
        return self.press_script_dialog("click:确定")

    def dismiss_alert(self):
        box = self.script_dialog() or {}
        labels = [b["label"] for b in box.get("buttons", [])]
        return self.press_script_dialog("click:取消" if "取消" in labels else "click:确定")

    def screenshot(self, name):
        """Saves what the window shows (for people reading a failed run);
        never fails the run itself."""
        try:
            shot = self.req("GET", "/screenshot", timeout=60)
        except Exception as e:  # a slow machine: the picture is only a help
            print("  info screenshot %s not taken: %s" % (name, e))
            return
        if isinstance(shot, str):
            with open(os.path.join(self.work, name), "wb") as f:
                f.write(base64.b64decode(shot))

    # --- the shell's file dialogs
    def choose_file(self, css, path):
        """Gives a file chooser (hidden ones too) the path by send-keys.  A
        driver that refuses a hidden element gets it shown for the moment of
        typing."""
        el = self.find(css, 10)
        r = self.type(el, path)
        if isinstance(r, dict) and "webdriver_error" in r:
            self.js("const el = document.querySelector(arguments[0]); el.dataset.wasHidden = el.hidden; el.hidden = false", css)
            r = self.type(self.find(css, 5), path)
            self.js("const el = document.querySelector(arguments[0]); el.hidden = el.dataset.wasHidden === 'true'", css)
        return r

    def set_dialog_answer(self, path):
        """What the next open/save dialogs of this program answer: a path,
        "" for cancelled, or None for the real dialog.  The program reads
        the file named by $TANDREL_AUTOMATION_DIALOG_FILE (set by
        Harness.start) on every dialog, so the answer can change between
        two dialogs.  (A program started with $TANDREL_AUTOMATION_DIALOG_PATH
        in extra_env answers that fixed path instead when this is None.)"""
        answer = os.path.join(self.work, "dialog-answer")
        if path is None:
            if os.path.exists(answer):
                os.remove(answer)
            return
        with open(answer + ".tmp", "w") as f:
            f.write(path)
        os.replace(answer + ".tmp", answer)

    def launch_again(self, *args):
        """A second launch of the program with args: it hands them to this
        running instance and ends.  Returns its exit status."""
        binary = os.readlink("/proc/%d/exe" % self.pid)
        env = dict(os.environ, XDG_DATA_HOME=self.home)
        return subprocess.run([binary] + list(args), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              env=env, timeout=30).returncode

    def end(self):
        try:
            self.driver.req("DELETE", self.S, timeout=10)
        except Exception:
            pass


def _xpath_literal(s):
    if "'" not in s:
        return "'%s'" % s
    if '"' not in s:
        return '"%s"' % s
    return "concat('" + s.replace("'", "',\"'\",'") + "')"


_SHOWN_BUTTON_SCRIPT = r"""
return [...document.querySelectorAll('button')].find(b => {
  if ((b.getAttribute('aria-label') || b.textContent).trim() !== arguments[0]) return false;
  const r = b.getBoundingClientRect(); if (r.width <= 0 || r.height <= 0) return false;
  const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
  return !!hit && b.contains(hit); }) || null
"""

_SETTLE_SCRIPT = r"""
const [el, done] = arguments;
if (!el || !el.isConnected) { done(null); return; }
const box = () => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].join(','); };
const first = box();
// Two frames, or a short while where frames are not drawn (a hidden window).
let answered = false;
const answer = () => { if (!answered) { answered = true; done(el.isConnected ? box() === first : null); } };
requestAnimationFrame(() => requestAnimationFrame(answer));
setTimeout(answer, 200);
"""


_ROLE_SCRIPT = r"""
const [role, name] = arguments;
const implicit = {button: 'button,[role=button],input[type=button],input[type=submit]',
  link: 'a[href],[role=link]', textbox: 'input:not([type]),input[type=text],input[type=email],input[type=search],input[type=password],textarea,[role=textbox]',
  checkbox: 'input[type=checkbox],[role=checkbox]', combobox: 'select,[role=combobox]', tab: '[role=tab]',
  dialog: 'dialog,[role=dialog]', option: 'option,[role=option]', menuitem: '[role=menuitem]', heading: 'h1,h2,h3,h4,h5,h6,[role=heading]'};
const sel = implicit[role] || ('[role=' + role + ']');
const label = el => {
  if (el.getAttribute('aria-label')) return el.getAttribute('aria-label');
  const by = el.getAttribute('aria-labelledby');
  if (by) return by.split(/\s+/).map(id => (document.getElementById(id) || {}).textContent || '').join(' ');
  if (el.id) { const l = document.querySelector('label[for="' + CSS.escape(el.id) + '"]'); if (l) return l.textContent; }
  const wrap = el.closest('label'); if (wrap) return wrap.textContent;
  if (el.placeholder) return el.placeholder;
  return el.textContent || el.value || el.title || '';
};
for (const el of document.querySelectorAll(sel)) {
  if ((label(el) || '').trim().replace(/\s+/g, ' ') === name) return el;
}
return null;
"""


class Harness:
    """Starts program sessions under one WebKitWebDriver."""

    def __init__(self, work, binary, checks, service):
        self.work, self.binary, self.checks, self.service = work, binary, checks, service
        self.driver = WebDriver(work)
        self.count = 0

    def start(self, home=None, extra_env=None, args=None):
        """Launches the program (a wrapper keeps its pid, status and
        standard error in a folder of its own) and opens a session on it."""
        self.count += 1
        folder = os.path.join(self.work, "s%d" % self.count)
        os.makedirs(folder, exist_ok=True)
        home = home or os.path.join(self.work, "home")
        os.makedirs(home, exist_ok=True)
        # The dialogs answer from this file while it exists (Session.set_dialog_answer).
        env = {"TANDREL_AUTOMATION_DIALOG_FILE": os.path.join(folder, "dialog-answer")}
        env.update(extra_env or {})
        env_lines = "".join('export %s=%s\n' % (k, _sh_quote(v)) for k, v in env.items())
        wrapper = os.path.join(folder, "tandrel-wrapper")
        with open(wrapper, "w") as f:
            f.write("#!/usr/bin/env bash\nexport XDG_DATA_HOME=%s\n%s\"%s\" \"$@\" 2>>\"%s/stderr.log\" &\n"
                    "echo $! >\"%s/pid\"\nwait $!\necho $? >\"%s/status\"\n"
                    % (_sh_quote(home), env_lines, self.binary, folder, folder, folder))
        os.chmod(wrapper, 0o755)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": wrapper, "args": ["--automation"] + list(args or [])}}}}
        session = self.driver.req("POST", "/session", caps, timeout=60)
        sid = session.get("sessionId") if isinstance(session, dict) else None
        if sid is None:
            self.checks.check(False, "the program starts under WebDriver", session)
            return None
        s = Session(self.driver, sid, folder, home, (extra_env or {}).get("DBUS_SESSION_BUS_ADDRESS"))
        url = wait_for(lambda: (lambda u: u if isinstance(u, str) and u.startswith("tandrel://localhost/") else None)(
            s.url()), 20)
        wait_for(lambda: s.js("return document.readyState") == "complete", 20)
        return s

    def stop(self):
        self.driver.stop()


SYNC_ROUTES = ["/api/auth/login", "/api/sync/manifest", "/api/sync/push", "/api/sync/pull"]


def serve_sync_account(svc, pull):
    """A loopback sync account on `svc`: login, the manifest and the push
    accept everything; `pull(entry)` answers the pulls."""
    svc.json_route("POST", "/api/auth/login", {"user_id": "acct-e2e", "access_token": "tok-e2e",
                                               "refresh_token": "tok-r", "device_id": "dev-e2e"})
    svc.json_route("POST", "/api/sync/manifest", {"schema_version": 1, "server_revision": 0})
    svc.json_route("POST", "/api/sync/push", {"accepted": [], "conflicts": [], "server_revision": 0})
    svc.route("POST", "/api/sync/pull", pull)


def drop_sync_account(svc):
    with svc.lock:
        for path in SYNC_ROUTES:
            svc.routes.pop(("POST", path), None)


def sign_in_data_folder(t, home):
    """Signs the data folder `home` in to the loopback account through the
    headless driver (its first pass runs then); the driver's output."""
    line = "cloud_login " + json.dumps({"server_url": t.service.url, "email": "e2e@example.com",
                                        "password": "pw"}) + "\n"
    made = subprocess.run([os.path.join(os.path.dirname(t.binary), "tandrel-invoke")], input=line.encode(),
                          env=dict(os.environ, XDG_DATA_HOME=home), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=60)
    return made.stdout


class OwnProgram:
    """A program of its own beside the shared one: its own WebKitWebDriver
    (a driver drives one program at a time), its own session bus (so the
    single-instance rule does not hand it to the running program) and its
    own data folder.  Used as a context manager; `start` launches it (ending
    the one before), `quit` asks it to quit over its bus, and leaving the
    block ends whatever still runs."""

    def __init__(self, t, work, extra_env=None):
        os.makedirs(work, exist_ok=True)
        self.harness = Harness(work, t.binary, t.harness.checks, t.service)
        self.home = os.path.join(work, "home")
        self.address, self.daemon = private_bus()
        self.env = dict(extra_env or {}, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.s = None

    def start(self, args=None):
        self.end()
        self.s = self.harness.start(home=self.home, extra_env=self.env, args=args)
        return self.s

    def quit(self, seconds=15.0):
        """The quit action over the program's bus; True once it accepted and
        the program has ended with its status written."""
        if quit_over_bus(self.address) != 0 or self.s is None:
            return False
        status = os.path.join(self.s.work, "status")
        return bool(wait_for(lambda: os.path.exists(status) and os.path.getsize(status) > 0, seconds))

    def end(self):
        """Ends the session and, if it still runs, the program."""
        if self.s:
            self.s.end()
            if alive(self.s.pid):
                os.kill(self.s.pid, signal.SIGKILL)
            self.s = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.end()
        self.harness.stop()
        try:
            os.kill(self.daemon, signal.SIGTERM)
        except OSError:
            pass
        return False


def _sh_quote(v):
    return "'" + str(v).replace("'", "'\\''") + "'"


def private_bus():
    """A D-Bus session bus of its own: a program started on it does not
    meet the running one (single instance), so a second program session
    can run beside the shared one.  Returns (address, daemon pid)."""
    out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=20).stdout.split()
    return out[0], int(out[1])


def _gdbus(args, bus_address=None):
    env = dict(os.environ)
    if bus_address:
        env["DBUS_SESSION_BUS_ADDRESS"] = bus_address
    return subprocess.run(["gdbus", "call", "--session", "--dest", "com.tandrel.desktop", "--object-path",
                           "/com/tandrel/desktop"] + args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          env=env, text=True, timeout=10)


def script_dialog_state(bus_address=None):
    """The state of the program's "automation-script-dialog" action (only
    present under --automation): the open script dialog box as a dict, or
    None.  gdbus prints it as a GVariant string holding ASCII-only JSON."""
    import ast
    r = _gdbus(["--method", "org.gtk.Actions.Describe", "automation-script-dialog"], bus_address)
    out = r.stdout.strip()
    start, end = out.find("[<"), out.rfind(">]")
    if r.returncode != 0 or start < 0 or end < start:
        return None
    text = ast.literal_eval(out[start + 2:end])
    return json.loads(text) if text else None


def press_script_dialog(what, bus_address=None):
    """Activates the program's "automation-script-dialog" action with what
    to do; True when gdbus delivered it."""
    literal = "'" + what.replace("\\", "\\\\").replace("'", "\\'") + "'"
    r = _gdbus(["--method", "org.gtk.Actions.Activate", "automation-script-dialog", "[<%s>]" % literal, "{}"],
               bus_address)
    return r.returncode == 0


def quit_over_bus(bus_address=None):
    """The application's quit action over the given session bus (default:
    this process's), without waiting; returns gdbus's exit status."""
    env = dict(os.environ)
    if bus_address:
        env["DBUS_SESSION_BUS_ADDRESS"] = bus_address
    return subprocess.run(["gdbus", "call", "--session", "--dest", "com.tandrel.desktop", "--object-path",
                           "/com/tandrel/desktop", "--method", "org.freedesktop.Application.ActivateAction",
                           "quit", "[]", "{}"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          env=env, timeout=10).returncode


def png_rows(width, height, row_of, level=6):
    """A PNG whose row y holds the RGB bytes row_of(y), made without any image library."""
    import struct, zlib
    raw = b"".join(b"\x00" + row_of(y) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, level)) + chunk(b"IEND", b""))


def png_bytes(width, height, rgb=(200, 80, 40)):
    """An opaque PNG of one colour."""
    row = bytes(rgb) * width
    return png_rows(width, height, lambda y: row)


def minibrowser_binary():
    """WebKitGTK's MiniBrowser (package webkit2gtk-driver), or None."""
    import glob
    return next(iter(glob.glob("/usr/lib/*/webkit2gtk-4.1/MiniBrowser")), None)


class BrowserSession(Session):
    """A page in WebKit's MiniBrowser: a plain browser without the desktop
    bridge, under a WebKitWebDriver of its own.  The same helpers as a
    program session (js, find_role, click, type, …); `open` loads an address."""

    def __init__(self, work, binary):
        self.driver = WebDriver(work)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": binary, "args": ["--automation"]}}}}
        r = self.driver.req("POST", "/session", caps, timeout=60)
        if not isinstance(r, dict) or "sessionId" not in r:
            self.driver.stop()
            raise RuntimeError("MiniBrowser session refused: %r" % (r,))
        self.sid, self.work, self.home, self.pid, self.data_dir = r["sessionId"], work, None, None, None
        self.S = "/session/" + self.sid

    def open(self, url):
        return self.req("POST", "/url", {"url": url}, timeout=60)

    def path(self):
        """The page's path and query."""
        return self.js("return location.pathname + location.search")

    def end(self):
        Session.end(self)
        self.driver.stop()
