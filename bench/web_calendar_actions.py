"""The runs of bench/web_calendar_actions (see there)."""
import os, shutil, statistics, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "flows"))
from harness import Checks, FakeService, Harness, quit_program, wait_for  # noqa: E402

# Click a frame link, then wait frame by frame until `css` matches `want`
# elements; answer the time from the click to the frame after that.
OPEN = r"""
const [href, css, want, done] = [arguments[0], arguments[1], arguments[2], arguments[arguments.length - 1]];
const t0 = performance.now();
[...document.querySelectorAll('a')].find(a => a.getAttribute('href') === href).click();
const tick = () => {
  if (document.querySelectorAll(css).length >= want) requestAnimationFrame(() => done(performance.now() - t0));
  else if (performance.now() - t0 > 60000) done(-1);
  else requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""

# Click "下个月" and wait until 1,000 rows are drawn.
NEXT_MONTH = r"""
const done = arguments[arguments.length - 1];
const t0 = performance.now();
document.querySelector('button[aria-label="下个月"]').click();
const tick = () => {
  if (document.querySelectorAll('[data-event-id]').length >= 1000) requestAnimationFrame(() => done(performance.now() - t0));
  else if (performance.now() - t0 > 100000) done(-1);
  else requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""

# Before a drag: from the pointer's release, wait until the row stands in
# the done group; the time lands in window.__dropMs.
WATCH_DROP = r"""
const id = arguments[0];
window.__dropMs = null;
document.addEventListener('pointerup', () => {
  const t0 = performance.now();
  const tick = () => {
    if (document.querySelector('section[data-status="done"] li[data-action-id="' + id + '"]'))
      requestAnimationFrame(() => { window.__dropMs = performance.now() - t0; });
    else if (performance.now() - t0 > 30000) window.__dropMs = -1;
    else requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}, { capture: true, once: true });
"""


def centre(s, el):
    r = s.js("const r = arguments[0].getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]", el)
    return int(r[0]), int(r[1])


def drag(s, source, target):
    (sx, sy), (tx, ty) = centre(s, source), centre(s, target)
    s.req("POST", "/actions", {"actions": [{
        "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
        "actions": [
            {"type": "pointerMove", "origin": "viewport", "x": sx, "y": sy},
            {"type": "pointerDown", "button": 0},
            {"type": "pause", "duration": 80},
            {"type": "pointerMove", "origin": "viewport", "x": sx + 4, "y": sy + 4, "duration": 60},
            {"type": "pointerMove", "origin": "viewport", "x": sx + 10, "y": sy + 12, "duration": 60},
            {"type": "pointerMove", "origin": "viewport", "x": tx, "y": ty, "duration": 300},
            {"type": "pause", "duration": 120},
            {"type": "pointerUp", "button": 0},
        ]}]})
    s.req("DELETE", "/actions")


def main():
    work, binary, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    checks = Checks()
    service = FakeService()
    harness = Harness(work, binary, checks, service)
    month, actions, drops = [], [], []
    try:
        for run in range(runs):
            home = os.path.join(work, "run%d" % run)
            shutil.copytree(os.path.join(work, "seed"), home)
            s = harness.start(home=home)
            if s is None:
                return 1
            s.go("/today")
            wait_for(lambda: "今天" in (s.body_text() or ""), 20)
            time.sleep(1.0)
            s.req("POST", "/timeouts", {"script": 120000})
            s.go("/calendar")
            wait_for(lambda: "（本月）" in (s.body_text() or ""), 30)
            time.sleep(1.0)
            month.append(s.js_async(NEXT_MONTH, timeout=150))
            print("run %d: month %r, rows %r, heading %r" % (run + 1, month[-1], s.js("return document.querySelectorAll('[data-event-id]').length"),
                  s.js("return (document.querySelector('.page-header') || {}).innerText")), file=sys.stderr)
            time.sleep(0.5)
            # The board shows each group's first 50 rows: 150 of the 500
            # actions, spread over three groups.
            actions.append(s.js_async(OPEN, "/actions", "li[data-action-id]", 150, timeout=120))
            waiting = s.js("return [...document.querySelectorAll('section[data-status=\"waiting\"] li[data-action-id]')]"
                           ".slice(0, 5).map(li => li.querySelector('.action-row__title').textContent)")
            search = s.find('input[aria-label="搜索待办"]')
            for k in range(5):
                # One row left on screen, so the done group is within reach of the pointer.
                s.clear(search)
                s.type(search, waiting[k])
                wait_for(lambda: s.js("return document.querySelectorAll('li[data-action-id]').length") == 1, 10)
                time.sleep(0.3)
                row = s.find('section[data-status="waiting"] li[data-action-id]')
                aid = s.js("return arguments[0].getAttribute('data-action-id')", row)
                s.js(WATCH_DROP, aid)
                drag(s, row, s.find('section[data-status="done"]'))
                got = wait_for(lambda: s.js("return window.__dropMs"), 30)
                drops.append(got)
                print("run %d drop %d: %r, in %r" % (run + 1, k + 1, got, s.js("const r = document.querySelector('li[data-action-id=\"' + arguments[0] + '\"]'); return r ? r.closest('section').getAttribute('data-status') : null", aid)), file=sys.stderr)
            quit_program(s.pid, 20)
            s.end()
    finally:
        harness.stop()
        service.stop()

    def line(name, values):
        ok = [v for v in values if isinstance(v, (int, float)) and v >= 0]
        if not ok:
            return "%-28s no measurement (%s)" % (name, values)
        return "%-28s median %7.1f ms   max %7.1f ms   (%s)" % (
            name, statistics.median(ok), max(ok), ", ".join("%.0f" % v if isinstance(v, (int, float)) else str(v) for v in values))

    print("calendar and actions, %d runs" % runs)
    print(line("month of 1,000 events", month))
    print(line("500 actions, 150 shown", actions))
    print(line("drop to moved row", drops))
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
