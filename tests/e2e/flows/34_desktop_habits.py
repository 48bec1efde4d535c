"""Desktop habits: several files handed over at once (a file manager's
selection) all open in the Markdown editor, the first shown and "返回"
walking on to the next; on a desktop that shows tray icons, the window
closed by the window manager's close request hides, and the global
shortcut Ctrl+Alt+\\ brings it back with quick capture open and, with the
window in front, closes it again, also right after "\\" opened it while the
keyboard focus still follows the pointer as after a start; Ctrl+Q in the
window quits the program (a desktop without a tray has no other menu of
ours)."""
import os
import signal
import subprocess
import traceback

import xdisplay
from harness import OwnProgram, wait_for


def run(t):
    for part in (selection, first_press, shortcut, quit_key):
        try:
            part(t)
        except Exception:
            t.check(False, part.__name__ + ": the part ran to its end", traceback.format_exc()[-600:])


def selection(t):
    """A selection of files from the file manager."""
    s, check = t.s, t.check
    s.nav("今天")
    folder = os.path.join(t.work, "selection")
    os.makedirs(folder, exist_ok=True)
    names = ["甲.md", "乙.md", "丙.md"]
    for n in names:
        with open(os.path.join(folder, n), "w", encoding="utf-8") as f:
            f.write("# %s\n\n选中的文件 %s\n" % (n, n))
    status = s.launch_again(*[os.path.join(folder, n) for n in names])
    check(status == 0, "the launch with three files hands them over and exits 0", status)

    def shown_file():
        return s.js("const st = document.querySelector('[aria-label=\"文件状态\"]');"
                    " return st && st.textContent.includes(' KB · ') ? st.textContent : null")

    for i, n in enumerate(names):
        got = wait_for(lambda: (lambda x: x if x and os.path.join(folder, n) in x else None)(shown_file()), 15)
        check(got, "the editor shows %s%s" % (n, " first" if i == 0 else " after 返回"), shown_file())
        s.press("返回")
    check(s.wait_path("/today"), "返回 after the last file leads back to the page before", s.path())


def first_press(t):
    """Right after a start no program has asked for the keyboard focus yet:
    the X server sends keys to the window under the pointer (the driver's
    session asked for it, so the focus is handed back to the pointer here).
    Quick capture opened with "\\" closes on the shortcut pressed at once
    (two keys, two presses), as it does later."""
    s, check = t.s, t.check
    s.nav("今天")
    dialog = "return !!document.querySelector('[role=dialog][aria-label=\"快速记录\"]')"
    at = s.js("return [Math.round(screenX + innerWidth / 2), Math.round(screenY + innerHeight / 2)]")
    try:
        xdisplay.focus_follows_pointer(at[0], at[1])
        s.js("document.activeElement && document.activeElement.blur && document.activeElement.blur()")
        # Once shown and closed, the panel shows at once.
        s.keys(["\\"])
        check(wait_for(lambda: s.js(dialog), 10), '"\\" opens quick capture in a window that has the pointer\'s focus')
        s.keys(["\ue00c"])
        check(wait_for(lambda: not s.js(dialog), 5), "Esc closes it")
        s.js("document.activeElement && document.activeElement.blur && document.activeElement.blur()")
        s.keys(["\\"])
        check(wait_for(lambda: s.js(dialog), 5), 'and opens it again')
        xdisplay.press_chord("Control_L", "Alt_L", "backslash")
        check(wait_for(lambda: not s.js(dialog), 3), "Ctrl+Alt+\\ pressed right after closes it")
    finally:
        if s.js(dialog):
            s.keys(["\ue00c"])
        # The next parts expect the window shown and given the focus.
        s.action("show")
        wait_for(lambda: s.js("return document.visibilityState") == "visible", 10)


def shortcut(t):
    """The shortcut on a desktop with a tray."""
    s, check = t.s, t.check
    helper = os.path.join(os.path.dirname(t.binary), "tandrel-fake-tray-watcher")
    if not os.access(helper, os.X_OK):
        check(False, "the fake tray watcher is built beside the program", helper)
        return
    out = os.path.join(s.work, "tray-watcher.jsonl")
    log = os.path.join(s.work, "stderr.log")
    hosts_said = lambda: (open(log, errors="replace").read() if os.path.exists(log) else "").count(
        "tray host present: closing the window hides it to the tray")
    before = hosts_said()
    watcher = subprocess.Popen([helper, out], stderr=subprocess.DEVNULL)
    dialog = "return !!document.querySelector('[role=dialog][aria-label=\"快速记录\"]')"
    try:
        check(wait_for(lambda: os.path.exists(out) and "ready" in open(out).read(), 10), "the fake tray watcher runs")
        check(wait_for(lambda: hosts_said() > before, 15), "the program sees a tray host")

        check(xdisplay.request_close(s.pid) > 0, "the window manager's close request reaches the window")
        hidden = wait_for(lambda: s.js("return document.visibilityState") == "hidden", 10)
        check(hidden, "closing with a tray host hides the window", s.js("return document.visibilityState"))
        check(not s.js(dialog), "quick capture is closed before the shortcut")

        xdisplay.press_chord("Control_L", "Alt_L", "backslash")
        shown = wait_for(lambda: s.js("return document.visibilityState") == "visible", 10)
        check(shown, "Ctrl+Alt+\\ brings the hidden window back", s.js("return document.visibilityState"))
        check(wait_for(lambda: s.js(dialog), 10), "with quick capture open in it")
        s.screenshot("shortcut-shows-capture.png")

        # With the window in front the key toggles: it closes the panel,
        # opens it again, and asks before dropping typed text.
        xdisplay.press_chord("Control_L", "Alt_L", "backslash")
        check(wait_for(lambda: not s.js(dialog), 5), "Ctrl+Alt+\\ again closes quick capture")
        xdisplay.press_chord("Control_L", "Alt_L", "backslash")
        check(wait_for(lambda: s.js(dialog), 5), "and once more opens it")
        box = s.find_role("textbox", "记录内容", seconds=5)
        check(box, "the panel's text field shows")
        if box:
            s.type(box, "明天给老王打电话")
        xdisplay.press_chord("Control_L", "Alt_L", "backslash")
        asked = wait_for(lambda: s.script_dialog(), 5)
        check(asked, "with text typed the key asks before closing", asked)
        if asked:
            s.press_script_dialog("click:取消")
            check(wait_for(lambda: not s.script_dialog(), 5) and s.js(dialog), "取消 keeps the panel and its text")
            xdisplay.press_chord("Control_L", "Alt_L", "backslash")
            if wait_for(lambda: s.script_dialog(), 5):
                s.press_script_dialog("click:确定")
            check(wait_for(lambda: not s.js(dialog), 5), "confirmed, the key closes quick capture")
    finally:
        watcher.send_signal(signal.SIGTERM)
        try:
            watcher.wait(5)
        except subprocess.TimeoutExpired:
            watcher.kill()
    # Whatever happened above, the next flows need the window shown.
    s.action("show")
    wait_for(lambda: s.js("return document.visibilityState") == "visible", 10)


def quit_key(t):
    """Ctrl+Q, in a program of its own (it ends)."""
    check = t.check
    with OwnProgram(t, os.path.join(t.work, "quit-key")) as own:
        s = own.start()
        if not s:
            return
        check(wait_for(lambda: s.js("return document.readyState") == "complete", 20), "the program of its own runs")
        xdisplay.press_chord("Control_L", "q")
        status = os.path.join(s.work, "status")
        ended = wait_for(lambda: os.path.exists(status) and os.path.getsize(status) > 0, 15)
        check(ended and open(status).read().strip() == "0", "Ctrl+Q quits the program",
              open(status).read() if ended else "still running")
