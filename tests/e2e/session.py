"""One program (or plain browser) under WebDriver, and the verbs flows use
on it: reaching pages as a user does, finding and clicking, typing,
filling fields, commands through the page's bridge, the script and
file dialogs, and the application's actions."""
import base64, os, subprocess, time

from bus import activate_action, press_script_dialog, script_dialog_state
from webdriver_client import WebDriver, wait_for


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

    def invoke_many(self, calls, timeout=120):
        """Many commands in one round trip, one after another: calls is a
        list of [command, arguments]; the answer lists {"ok": result} or
        {"err": text} per call, in order."""
        return self.js_async(_INVOKE_MANY_SCRIPT, calls, timeout=timeout)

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
            # A closed drawer whose 打开菜单 shows holds the entry: it is
            # opened at once, as a user who sees no sidebar does.
            entry = wait_for(lambda: self.js(pick, label) or (self.js(_CLOSED_DRAWER_SCRIPT) and "drawer"), 2)
            if not entry or entry == "drawer":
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
        # The results of the first letters typed can be replaced by those of
        # the whole query between finding the row and clicking it: the row is
        # found again, as a user's eye would.
        for attempt in range(3):
            item = wait_for(lambda: self.js("return [...document.querySelectorAll('[role=dialog] [role=option]')]"
                                            ".find(o => o.textContent.includes(arguments[0])) || null", want), seconds)
            if not item:
                raise RuntimeError("the palette found no " + want)
            r = self.click(item)
            if not (isinstance(r, dict) and "webdriver_error" in r):
                return r
            if r["webdriver_error"].get("error") != "stale element reference" or attempt == 2:
                return r
            time.sleep(0.3)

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

    def fill(self, label, text, seconds=10.0):
        """Sets the value of the field named label (an input or text area, by
        its aria-label, its label's own words, or its placeholder) as typing
        would announce it: for the fields typing cannot reach (a date and
        time picker) or where the whole value is replaced at once.  Raises
        when no such field shows."""
        return self._set_field(label, text, False, seconds)

    def choose(self, label, option, seconds=10.0):
        """Picks the option shown as option (or of that value) in the select
        named label, as a user's choice announces it.  Raises when the
        select or the option is missing."""
        return self._set_field(label, option, True, seconds)

    def _set_field(self, label, value, select, seconds):
        el = wait_for(lambda: self.js(_FIELD_SCRIPT, label, select), seconds)
        if not el:
            raise RuntimeError("no %s named %s" % ("select" if select else "field", label))
        done = self.js(_SET_VALUE_SCRIPT, el, value)
        if done is not True:
            raise RuntimeError("the %s %s took no value %s: %r" % ("select" if select else "field", label, value, done))
        return el

    def clear(self, el):
        return self.req("POST", "/element/%s/clear" % self.eid(el), {})

    def empty(self, el, seconds=5.0):
        """Empties a text field as a user does: all its text selected
        (Ctrl+A) and deleted; True once the field shows nothing.  (The
        driver's own clear sets the value behind the page's back, and a
        page that draws the field again meanwhile puts the old text back:
        what is typed next then lands after it.)"""
        self.type(el, "\ue009a\ue009\ue003")
        return bool(wait_for(lambda: self.js("return arguments[0].value", el) == "", seconds))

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

    # --- the application
    def action(self, name):
        """The application's action name ("show", "quit") over the program's
        own session bus, as the desktop (the tray, a second launch, the
        session's end) sends it; True when gdbus delivered it."""
        return activate_action(name, self.bus) == 0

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

    def picture(self, timeout=60):
        """What the window shows, as PNG bytes; None when the driver gave
        none in time.  The web view hands the driver its picture with the
        next frame it draws, and a page at rest draws none: the request
        would wait out its whole time.  While the picture is taken a speck
        (one almost transparent pixel in the corner) changes at every
        frame, so that a frame is drawn."""
        self.js(_SPECK_SCRIPT)
        try:
            shot = self.req("GET", "/screenshot", timeout=timeout)
        finally:
            self.js("window.__e2eSpeck = null")
        return base64.b64decode(shot) if isinstance(shot, str) else None

    def screenshot(self, name):
        """Saves what the window shows (for people reading a failed run);
        never fails the run itself."""
        try:
            shot = self.picture()
        except Exception as e:  # a slow machine: the picture is only a help
            print("  info screenshot %s not taken: %s" % (name, e))
            return
        if shot is not None:
            with open(os.path.join(self.work, name), "wb") as f:
                f.write(shot)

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

# Whether the frame's drawer is closed and its 打开菜单 button can be clicked.
_CLOSED_DRAWER_SCRIPT = r"""
if (document.querySelector('.app-shell--drawer-open')) return false;
const b = document.querySelector('button.app-shell__drawer-button');
if (!b) return false;
const r = b.getBoundingClientRect(); if (r.width <= 0 || r.height <= 0) return false;
const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
return !!hit && b.contains(hit);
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


# The speck of Session.picture: changed at every frame until
# window.__e2eSpeck no longer names it (or after a minute's frames).
_SPECK_SCRIPT = r"""
if (window.__e2eSpeck && window.__e2eSpeck.isConnected) return;
const el = document.createElement('div');
el.setAttribute('aria-hidden', 'true');
el.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.01;background:#000;'
  + 'pointer-events:none;z-index:2147483647';
document.documentElement.appendChild(el);
window.__e2eSpeck = el;
let n = 0;
const step = () => {
  if (window.__e2eSpeck !== el || ++n > 3600) { el.remove(); if (window.__e2eSpeck === el) window.__e2eSpeck = null; return; }
  el.style.transform = 'translateX(' + (n % 2) + 'px)';
  requestAnimationFrame(step);
};
requestAnimationFrame(step);
"""


_INVOKE_MANY_SCRIPT = r"""
const [calls, done] = [arguments[0], arguments[arguments.length - 1]];
(async () => {
  const out = [];
  for (const [cmd, args] of calls) {
    try { out.push({ok: await window.__TANDREL_IPC__.invoke(cmd, args)}); } catch (e) { out.push({err: e}); }
  }
  done(out);
})();
"""

# The shown field (select: the select) whose name is arguments[0]: its
# aria-label, the words of its label (a label wrapping it counts without
# the field's own text: a select's options), or its placeholder.
_FIELD_SCRIPT = r"""
const [name, select] = arguments;
const sel = select ? 'select' : 'input:not([type=checkbox]):not([type=radio]):not([type=file]),textarea';
const words = t => (t || '').trim().replace(/\s+/g, ' ');
const own = (wrap, el) => [...wrap.childNodes].filter(n => !n.contains(el)).map(n => n.textContent).join(' ');
const names = el => {
  const out = [el.getAttribute('aria-label'), el.placeholder];
  const by = el.getAttribute('aria-labelledby');
  if (by) out.push(by.split(/\s+/).map(id => (document.getElementById(id) || {}).textContent || '').join(' '));
  if (el.id) { const l = document.querySelector('label[for="' + CSS.escape(el.id) + '"]'); if (l) out.push(l.textContent); }
  const wrap = el.closest('label'); if (wrap) out.push(own(wrap, el));
  return out.map(words);
};
return [...document.querySelectorAll(sel)].find(el => el.getClientRects().length > 0 && names(el).includes(words(name))) || null;
"""

# React keeps its own copy of a field's value: set it through the native
# setter and announce the change the way typing or a choice would.  A
# select takes the option shown as arguments[1], else the one of that value.
_SET_VALUE_SCRIPT = r"""
const [el, value] = arguments;
let v = value;
if (el.tagName === 'SELECT') {
  const opt = [...el.options].find(o => o.textContent.trim() === value) || [...el.options].find(o => o.value === value);
  if (!opt) return 'no option ' + value + ' among ' + [...el.options].map(o => o.textContent.trim()).join(', ');
  v = opt.value;
}
const proto = el.tagName === 'SELECT' ? HTMLSelectElement.prototype
  : el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, v);
el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
return el.value === v;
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
  // Out of reach (drawn ahead, not yet shown): not offered, as a screen reader would not.
  if (el.closest('[aria-hidden="true"], [inert]')) continue;
  if ((label(el) || '').trim().replace(/\s+/g, ' ') === name) return el;
}
return null;
"""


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
