"""The runs of bench/web_contacts_list (see there)."""
import os, shutil, statistics, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import Checks, FakeService, Harness, process_cpu_ms, quit_program, wait_for  # noqa: E402

# In the page: click, then wait frame by frame until the list holds `want`
# rows, and answer the time from the action to the frame after that.
MEASURE = r"""
const [action, want, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const rows = () => document.querySelectorAll('li.contact-row').length;
const t0 = performance.now();
window.__t0 = t0;
if (action === 'open') {
  const link = [...document.querySelectorAll('a')].find(a => a.getAttribute('href') === '/contacts' && a.textContent.includes('联系人'));
  link.click();
} else {
  const all = document.querySelectorAll('li.contact-row');
  all[all.length - 1].scrollIntoView({block: 'end'});
}
const tick = () => {
  if (rows() >= want) requestAnimationFrame(() => done(performance.now() - t0));
  else if (performance.now() - t0 > 30000) done(-1);
  else requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""

# BREAKDOWN=1: taps installed before the list is shown, recording when an
# intersection observer calls back, when a page answer is parsed (the
# bridge parses each answer with JSON.parse) and when rows enter the list.
TAPS = r"""
if (window.__bd) return;
const bd = window.__bd = {io: [], parsed: [], rows: [], frames: []};
const frame = (t) => { bd.frames.push(performance.now()); requestAnimationFrame(frame); };
requestAnimationFrame(frame);
const IO = window.IntersectionObserver;
window.IntersectionObserver = class extends IO {
  constructor(cb, opts) {
    super((entries, obs) => {
      if (entries.some(e => e.isIntersecting)) bd.io.push(performance.now());
      cb(entries, obs);
    }, opts);
  }
};
const parse = JSON.parse;
JSON.parse = function (text, reviver) {
  const out = parse.call(this, text, reviver);
  if (typeof text === 'string' && text.startsWith('{"ok":[[')) bd.parsed.push(performance.now());
  return out;
};
new MutationObserver(() => {
  const n = document.querySelectorAll('li.contact-row').length;
  if (n !== (bd.rows.length ? bd.rows[bd.rows.length - 1][1] : 0)) bd.rows.push([performance.now(), n]);
}).observe(document.body, {childList: true, subtree: true});
"""

ROUND_TRIPS = r"""
const [args, done] = [arguments[0], arguments[arguments.length - 1]];
(async () => {
  const out = [];
  for (let i = 0; i < 10; i++) {
    const t = performance.now();
    await window.__TANDREL_IPC__.invoke('list_contacts', args);
    out.push(performance.now() - t);
  }
  done(out);
})();
"""

# FRAMES=1: with the 220 rows shown, the length of the animation frames that
# follow one kind of change, made at the start of each of 12 frames: none;
# a colour in the filter panel (paint only); a count's text in the filter
# panel and a line prepended to the scrolled content (both need layout); the
# same text in a small fixed box over the page (layout outside the scrolled
# content); a scroll of the list; a row-high box added after the list, out
# of view (what a page of rows arriving below the view costs in layout and
# repaint).  Answers the frame lengths in ms.
FRAME_KINDS = ["none", "colour", "count", "line", "fixed box", "scroll", "append below"]
FRAMES = r"""
const [kind, n, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const scroller = document.querySelector('.app-shell__content');
const count = document.querySelector('.filter-group__count');
const box = (id, css, parent) => {
  let d = document.getElementById(id);
  if (!d) { d = document.createElement('div'); d.id = id; d.style.cssText = css; parent.prepend(d); }
  return d;
};
const change = (i) => {
  if (kind === 'colour') count.style.color = i % 2 ? '#b91c1c' : '#1d4ed8';
  else if (kind === 'count') count.textContent = String(i);
  else if (kind === 'line') box('bench-line', 'font-size:10px', scroller).textContent = String(i);
  else if (kind === 'fixed box') box('bench-box', 'position:fixed;left:2px;bottom:2px;font-size:10px', document.body).textContent = String(i);
  else if (kind === 'scroll') scroller.scrollTop = i % 2 ? 0 : 3000 + (i % 7) * 700;
  else if (kind === 'append below') {
    const d = document.createElement('div');
    d.style.height = '66px';
    document.querySelector('.contacts-list__list').after(d);
  }
};
const out = [];
let i = 0, last = 0;
const tick = () => {
  if (last) out.push(performance.now() - last);
  if (i >= n) { done(out); return; }
  change(i++);
  last = performance.now();
  requestAnimationFrame(tick);
};
scroller.scrollTop = 0;
setTimeout(() => requestAnimationFrame(tick), 300);
"""

# The steps of the page that brought the list to `want` rows, started at t0:
# [observer, answer, rows, frame] in ms, each from the step before, and a
# line with the same moments from t0 and the animation frames that began
# meanwhile (a long gap between two frames is a costly frame).  A page that
# was already in hand (fetched ahead) is shown during the scroll itself,
# with no observer or answer: it answers [null, null, rows, frame], rows
# counted from the scroll.
STEPS = r"""
const [t0, total, want] = arguments;
const bd = window.__bd;
const after = (xs, t) => xs.find(x => x >= t);
const rows = bd.rows.find(r => r[1] >= want);
if (!rows) return null;
const rel = (t) => Math.round(t - t0);
const frames = ' | frames ' + bd.frames.filter(f => f >= t0 - 20 && f <= t0 + total + 5).map(rel).join(' ');
const io = after(bd.io, t0), parsed = io === undefined ? undefined : after(bd.parsed, io);
if (io === undefined || parsed === undefined || parsed > rows[0]) {
  return [null, null, rows[0] - t0, t0 + total - rows[0], 'shown during the scroll: rows ' + rel(rows[0]) + ' end ' + Math.round(total) + frames];
}
const line = 'observer ' + rel(io) + ' parsed ' + rel(parsed) + ' rows ' + rel(rows[0]) + ' end ' + Math.round(total) + frames;
return [io - t0, parsed - io, rows[0] - parsed, t0 + total - rows[0], line];
"""


def main():
    work, binary, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    checks = Checks()
    service = FakeService()
    harness = Harness(work, binary, checks, service)
    first, later = [], [[] for _ in range(10)]
    breakdown = os.environ.get("BREAKDOWN") == "1"
    steps, bridge = [], []
    cpu = []  # per run: (wall ms of the ten later pages, {process: CPU ms})
    frames = {k: [] for k in FRAME_KINDS} if os.environ.get("FRAMES") == "1" else None
    try:
        for run in range(runs):
            home = os.path.join(work, "run%d" % run)
            shutil.copytree(os.path.join(work, "seed"), home)
            started = time.time()
            s = harness.start(home=home)
            if s is None:
                return 1
            print("run %d: program up after %.1f s" % (run + 1, time.time() - started), file=sys.stderr)
            s.go("/today")
            wait_for(lambda: "今天" in (s.body_text() or ""), 20)
            time.sleep(1.0)
            if breakdown:
                s.js(TAPS)
            ms = s.js_async(MEASURE, "open", 20, timeout=120)
            first.append(ms)
            cpu_before, paging_ms = process_cpu_ms(s.pid), 0.0
            for k in range(10):
                time.sleep(0.3)
                ms = s.js_async(MEASURE, "more", 20 * (k + 2), timeout=120)
                later[k].append(ms)
                paging_ms += max(ms, 0)
                if breakdown:
                    steps.append(s.js(STEPS, s.js("return window.__t0"), ms, 20 * (k + 2)))
                    if steps[-1] and run == 0:
                        print("  page %d: %s" % (k + 2, steps[-1][4]))
            cpu_after = process_cpu_ms(s.pid)
            cpu.append((paging_ms, {k: cpu_after[k] - cpu_before.get(k, 0.0) for k in cpu_after}))
            ids = s.js("return [...document.querySelectorAll('li.contact-row a.contact-row__go')]"
                       ".map(a => decodeURIComponent(a.getAttribute('href').split('/')[2].split('?')[0]))")
            # The backend's own order, walked with the cursor the page builds.
            want, cursor = [], None
            while len(want) < 220:
                page = s.invoke("list_contacts", {"p": {"user_id": "local-default", "sort_by": "last_interaction_at",
                                                        "limit": 20, "cursor": cursor}})["ok"]
                want += [c["id"] for c in page[0]]
                if not page[1]:
                    break
                last = page[0][-1]
                cursor = "%s,%s" % (last["updated_at"], last["id"])
            checks.check(len(ids) >= 220 and len(set(ids[:220])) == 220, "run %d: 220 distinct rows" % (run + 1), len(ids))
            checks.check(ids[:220] == want[:220], "run %d: rows in the backend's order" % (run + 1))
            if breakdown:
                # The bridge alone: the second page asked for with nothing else going on.
                first_page = s.invoke("list_contacts", {"p": {"user_id": "local-default", "sort_by": "last_interaction_at",
                                                              "limit": 20, "cursor": None}})["ok"][0]
                p2 = {"p": {"user_id": "local-default", "sort_by": "last_interaction_at", "limit": 20,
                            "cursor": "%s,%s" % (first_page[-1]["updated_at"], first_page[-1]["id"])}}
                bridge += s.js_async(ROUND_TRIPS, p2, timeout=60)
            if frames is not None:
                for rep in range(2):
                    for kind in FRAME_KINDS:
                        frames[kind] += (s.js_async(FRAMES, kind, 12, timeout=120) or [])[1:]
            # Closing the window only hides it: quit the program, so the next
            # run's launch is not handed to this one.
            checks.check(quit_program(s.pid), "run %d: the program quits" % (run + 1))
            s.end()
    finally:
        harness.stop()
        service.stop()

    def line(name, values):
        ok = [v for v in values if v is not None and v >= 0]
        if not ok:
            return "%-10s no measurement" % name
        return "%-10s median %7.1f ms   max %7.1f ms   (%s)" % (
            name, statistics.median(ok), max(ok), ", ".join("%.0f" % v for v in values))

    print("contacts list, %d runs" % runs)
    print(line("page 1", first))
    for k in range(10):
        print(line("page %d" % (k + 2), later[k]))
    if cpu:
        # CPU beside wall: the 3 s of pauses between pages are in the CPU
        # figures too (an idle program uses little of it).
        names = sorted({k for _, used in cpu for k in used})
        print("CPU during the ten later pages (median of runs; wall %.0f ms of measured pages):"
              % statistics.median(w for w, _ in cpu))
        for k in names:
            print("  %-20s %7.0f ms" % (k, statistics.median(used.get(k, 0.0) for _, used in cpu)))
    if breakdown:
        fetched = [x for x in steps if x and x[0] is not None]
        in_hand = [x for x in steps if x and x[0] is None]
        names = ["scroll to observer", "observer to answer", "answer to rows", "rows to frame"]
        print("later pages, %d of %d split (median / max ms):" % (len(fetched) + len(in_hand), len(steps)))
        if fetched:
            print("  %d asked for when the sentinel came into view:" % len(fetched))
        for i, name in enumerate(names):
            vals = [x[i] for x in fetched]
            if vals:
                print("  %-20s %7.1f %7.1f" % (name, statistics.median(vals), max(vals)))
        if in_hand:
            print("  %d fetched ahead and shown during the scroll:" % len(in_hand))
            for i, name in [(2, "scroll to rows"), (3, "rows to frame")]:
                vals = [x[i] for x in in_hand]
                print("  %-20s %7.1f %7.1f" % (name, statistics.median(vals), max(vals)))
        if bridge:
            print("  %-20s %7.1f %7.1f   (list_contacts alone, page 2)" % ("bridge round trip", statistics.median(bridge), max(bridge)))
    if frames is not None:
        print("frames after one change (median / max ms):")
        for kind in FRAME_KINDS:
            if frames[kind]:
                print("  %-20s %7.1f %7.1f" % (kind, statistics.median(frames[kind]), max(frames[kind])))
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
