"""The runs of bench/web_quick_first (see there)."""
import os, shutil, statistics, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from harness import Checks, FakeService, Harness, quit_program, wait_for  # noqa: E402
from quick_first_preview import TARGET_MS, out_of_page_cache  # noqa: E402
from web_keys import type_keys  # noqa: E402

PAUSE_MS = 250  # the panel's own pause after the last key
LINE = "明天下午3点和彭静开会"
# The words the whole line's preview ends its summary with.
LINE_ENDS = "开会"

# In the page, before the keys: once the text area holds the whole line
# (the input event of its last key), wait frame by frame until the preview
# shows (naming `who` when given).  Answers the ms from the last key to the
# frame after that, and when a plain timer of the panel's pause, set at the
# last key, ran: how late the page itself was.  Only a preview a person can
# see counts: the panel draws an answer that comes before the pause ends in
# its place, all but transparent and hidden from assistive technology, and
# reveals it when the pause ends; that drawing is not the preview shown.
ARM = r"""
const [text, who, PAUSE, words] = arguments;
const box = document.querySelector('textarea[aria-label="记录内容"]');
box.focus();
const seen = (el) => {
  if (el.closest('[aria-hidden="true"], [inert], [hidden]')) return false;
  for (let e = el; e && e !== document.documentElement; e = e.parentElement) {
    const st = getComputedStyle(e);
    if (st.opacity !== '1' || st.visibility !== 'visible' || st.display === 'none') return false;
  }
  return true;
};
const preview = () => [...document.querySelectorAll('.quick-capture__preview')].find(seen) || null;
const summary = () => {
  const p = preview();
  const s = p && p.querySelector('.quick-capture__summary');
  return s ? s.textContent : null;
};
// A preview of a part of the line may already show (keys held up on a busy
// machine past the pause): the line's own changes its summary.
let before = null;
const keys = [];
const gaps = () => keys.slice(1).map((t, i) => Math.round(t - keys[i]));
const shown = () => {
  const now = summary();
  if (now === null || now === before) return false;
  // The whole line's preview: a part of it (keys held up past the pause,
  // its answer late) lacks the line's last words.
  if (words && !now.includes(words)) return false;
  if (!who) return true;
  const picker = preview().querySelector('[role=combobox]');
  return !!picker && (picker.getAttribute('placeholder') === who || picker.value === who);
};
window.__quickFirst = new Promise((resolve) => {
  const onInput = () => {
    keys.push(performance.now());
    if (box.value !== text) return;
    box.removeEventListener('input', onInput);
    const last = performance.now();
    before = summary();
    let timer = -1;
    setTimeout(() => { timer = performance.now() - last; }, PAUSE);
    const tick = () => {
      if (shown()) requestAnimationFrame(() => resolve([performance.now() - last, timer, before !== null, gaps()]));
      else if (performance.now() - last > 60000) resolve([-1, timer, before !== null, gaps()]);
      else requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  };
  box.addEventListener('input', onInput);
});
"""

# The old way of typing (TYPING=script): each key's text put into the box
# by the value's setter from a script, with key events dispatched around
# it.  A value set from a script on the focused field makes the web view
# paint the whole window anew, where a key typed paints only the text
# area, so this way measures much more drawing than a person causes.
TYPE_BY_SCRIPT = r"""
const [text, gap, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const box = document.querySelector('textarea[aria-label="记录内容"]');
const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
let i = 0;
const key = () => {
  i++;
  const ch = text[i - 1];
  box.dispatchEvent(new KeyboardEvent('keydown', { key: ch, bubbles: true, cancelable: true }));
  setValue.call(box, text.slice(0, i));
  box.dispatchEvent(new Event('input', { bubbles: true }));
  box.dispatchEvent(new KeyboardEvent('keyup', { key: ch, bubbles: true }));
  if (i < text.length) setTimeout(key, gap);
  else done(true);
};
key();
"""

# The pause between keys: a key's own way through the web view adds to it
# (70-250 ms apart in all at load 20-30); the script's keys come 120 ms apart.
GAP_MS = int(os.environ.get("GAP_MS", "120" if os.environ.get("TYPING") == "script" else "60"))


def open_panel(s):
    """Presses "\\" as a person does until the panel shows (a key pressed
    while the page is still busy may be lost)."""
    for _ in range(3):
        s.js("document.activeElement && document.activeElement.blur && document.activeElement.blur()")
        s.keys(["\\"])
        box = s.find_role("textbox", "记录内容", 10)
        if box:
            return box
    return None


# The panel closed as a person leaves it: the line taken out first (a panel
# holding text asks before it closes).
CLOSE = r"""
const box = document.querySelector('textarea[aria-label="记录内容"]');
const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
setValue.call(box, '');
box.dispatchEvent(new Event('input', { bubbles: true }));
setTimeout(() => document.querySelector('.quick-capture__close').click(), 300);
"""


def close_panel(s):
    s.js(CLOSE)
    if not wait_for(lambda: s.js("return !document.querySelector('.quick-capture')") is True, 10):
        # Still asking about the line: leave it (the bench keeps nothing).
        if s.alert_text():
            s.accept_alert()
        wait_for(lambda: s.js("return !document.querySelector('.quick-capture')") is True, 10)


def typed(s, text, who, words):
    """The ms from the last key to the preview, and how late a timer of the
    panel's pause set at the last key ran (the page's own delay).  The keys
    go through the web view as a keyboard's do (WebDriver's key actions, a
    pause between them), each character typed as the key that gives it."""
    s.js(ARM, text, who, PAUSE_MS, words)
    if os.environ.get("TYPING") == "script":
        s.js_async(TYPE_BY_SCRIPT, text, GAP_MS, timeout=120)
    else:
        type_keys(s, text, GAP_MS)
    got = s.js_async("window.__quickFirst.then(arguments[arguments.length - 1])", timeout=120)
    if not isinstance(got, list) or len(got) != 4:
        return [-1, -1]
    print("   gaps between keys (ms): %s" % got[3], flush=True)
    if got[2]:
        print("   (a preview of a part of the line showed before its last key)", flush=True)
    return [got[0], max(got[1] - PAUSE_MS, 0) if got[1] >= 0 else -1]


def main():
    work, binary, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    pause = float(os.environ.get("PAUSE", "1.0"))
    checks = Checks()
    service = FakeService()
    harness = Harness(work, binary, checks, service)
    out = {"first proposal": [], "first proposal after the add": []}
    late = {name: [] for name in out}
    try:
        for run in range(runs):
            home = os.path.join(work, "run%d" % run)
            shutil.copytree(os.path.join(work, "seed"), home)
            out_of_page_cache(home)
            s = harness.start(home=home)
            if s is None:
                return 1
            wait_for(lambda: "今天" in (s.body_text() or ""), 60)
            time.sleep(pause)
            checks.check(open_panel(s) is not None, "run %d: \"\\\" opens the panel" % (run + 1))
            first = typed(s, LINE, None, LINE_ENDS)
            out["first proposal"].append(first[0])
            late["first proposal"].append(first[1])
            print("run %d: last key to the preview: %.0f ms (the page's own timer of the pause: %.0f ms late)"
                  % (run + 1, first[0], first[1]), flush=True)
            close_panel(s)
            # A contact added through the new-contact form, then the panel again.
            nickname = "新朋友%d" % run
            s.nav("联系人")
            s.click(s.find_role("link", "+ 新建联系人", 30))
            s.type(s.find_role("textbox", "昵称 *"), nickname)
            s.click(s.find_role("button", "保存"))
            checks.check(wait_for(lambda: "/contacts/" in (s.url() or "") and "/new" not in (s.url() or ""), 30),
                         "run %d: saving leads to the new contact" % (run + 1), s.url())
            wait_for(lambda: nickname in (s.body_text() or ""), 30)
            time.sleep(pause)
            checks.check(open_panel(s) is not None, "run %d: the panel opens again" % (run + 1))
            after = typed(s, "明天下午3点和%s开会" % nickname, nickname, LINE_ENDS)
            out["first proposal after the add"].append(after[0])
            late["first proposal after the add"].append(after[1])
            print("run %d: last key to the preview after the add: %.0f ms (the page's own timer: %.0f ms late)"
                  % (run + 1, after[0], after[1]), flush=True)
            checks.check(first[0] >= 0 and after[0] >= 0, "run %d: both previews show" % (run + 1), [first, after])
            close_panel(s)
            # One instance at a time: the next start must not be handed to this one.
            checks.check(quit_program(s.pid, 90), "run %d: the program quits" % (run + 1))
            s.end()
            shutil.rmtree(home, ignore_errors=True)
            time.sleep(1.0)
    finally:
        harness.stop()
        service.stop()

    print("quick capture, a later start on the folder, %d runs (the line %.1f s after the page shows):" % (runs, pause))
    for name, values in out.items():
        ms = [v - PAUSE_MS for v in values if v is not None and v >= 0]
        if not ms:
            continue
        print("  %-30s after the pause: median %.0f ms, max %.0f ms (target %d: %s)   runs %s" % (
            name, statistics.median(ms), max(ms), TARGET_MS, "met" if max(ms) < TARGET_MS else "missed",
            " ".join("%.0f" % v for v in ms)))
        behind = [v for v in late[name] if v >= 0]
        if behind:
            print("  %-30s the page's own timer late:  median %.0f ms, max %.0f ms" % (
                "", statistics.median(behind), max(behind)))
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
