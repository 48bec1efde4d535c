"""The runs of bench/web_year (see there)."""
import json, os, shutil, statistics, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import Checks, FakeService, Harness, process_cpu_ms, quit_program, wait_for  # noqa: E402

# Click what `pick` names, then wait frame by frame until the page `page`
# shows everything it loads; answer the time from the click to the frame
# after that, or -1 after 60 s.
OPEN = r"""
const [page, pick, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const main = () => document.querySelector('main') || document.body;
const settled = () => !/加载中|正在加载/.test(main().innerText);
const count = (css) => document.querySelectorAll(css).length;
const ready = {
  today: () => document.querySelector('.today__counters') && settled(),
  actions: () => (count('li[data-action-id]') > 0 || /还没有待办/.test(main().innerText)) && settled(),
  calendar: () => /（本月）/.test(main().innerText) && settled() &&
    (count('[data-event-id]') > 0 || /这个月没有日程/.test(main().innerText)),
  projects: () => {
    const m = /共 (\d+) 个项目/.exec(main().innerText);
    // The list reads a page at a time: its first page shown.
    return m && count('ul.project-cards > li') >= Math.min(Number(m[1]), 30) && settled();
  },
  archive: () => /共 \d+ 项/.test(main().innerText) && settled() &&
    (count('li.archive-row') > 0 || /还没有归档内容/.test(main().innerText)),
  contacts: () => count('li.contact-row') > 0,
  contact: () => count('section[aria-label="互动"] a[href^="/interactions/"]') >= 20 && settled(),
  // Any contact's page, however few its interactions.
  someContact: () => document.querySelector('section[aria-label="互动"]') && settled(),
  graph: () => count('g.entity-graph__node') >= 80,
  someGraph: () => count('g.entity-graph__node') >= 1,
}[page];
let target;
if (pick.startsWith('tab:')) target = [...document.querySelectorAll('button,[role="tab"]')].find(b => b.textContent.includes(pick.slice(4)));
else if (pick.endsWith('*')) target = [...document.querySelectorAll('a')].find(a => (a.getAttribute('href') || '').startsWith(pick.slice(0, -1)));
else target = [...document.querySelectorAll('a')].find(a => a.getAttribute('href') === pick);
if (!target) { done(-2); return; }
const t0 = performance.now();
target.click();
const tick = () => {
  if (ready()) requestAnimationFrame(() => done(performance.now() - t0));
  else if (performance.now() - t0 > 60000) done(-1);
  else requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""

# Seconds between one page painted and the next click.
PAUSE = 1.5

PAGES = [
    ("Today", "today", "/today"),
    ("actions board", "actions", "/actions"),
    ("calendar month", "calendar", "/calendar"),
    ("projects list", "projects", "/projects"),
    ("archive", "archive", "/archive"),
    ("contact, 120 interactions", "contact", "/contacts/yc0000*"),
    ("its graph", "graph", "tab:关系图"),
]


def main():
    work, binary, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    # ONLY=today,actions,… times only those pages (the contact page stays when its graph is asked for).
    only = [x for x in os.environ.get("ONLY", "").split(",") if x]
    pages = [p for p in PAGES if not only or p[1] in only or (p[1] == "contact" and "graph" in only)]
    if os.environ.get("EMPTY"):
        pages = [p for p in pages if p[1] not in ("contact", "graph")]
    checks = Checks()
    service = FakeService()
    harness = Harness(work, binary, checks, service)
    times = {name: [] for name, _, _ in pages}
    # CPU time of the program and its web processes from the click to the
    # painted page: the work itself, whatever else runs on the machine.
    cpu = {name: [] for name, _, _ in pages}
    try:
        for run in range(runs):
            home = os.path.join(work, "run%d" % run)
            shutil.copytree(os.path.join(work, "seed"), home)
            s = harness.start(home=home)
            if s is None:
                return 1
            s.req("POST", "/timeouts", {"script": 120000})
            s.go("/search")
            wait_for(lambda: "搜索" in (s.body_text() or ""), 20)
            # As a user reads the start page before going on (the page's
            # idle work, such as fetching chunks ahead, may run meanwhile).
            time.sleep(3.0)
            if run == 0:
                flat = s.js("return document.documentElement.classList.contains('without-compositing')")
                print("the view paints %s" % ("without compositing" if flat else "composited"), file=sys.stderr)
            for name, page, pick in pages:
                if page == "contact":
                    # The list first (not timed): the contact is its first row.
                    s.js_async(OPEN, "contacts", "/contacts", timeout=90)
                    time.sleep(PAUSE)
                before = process_cpu_ms(s.pid)
                ms = s.js_async(OPEN, page, pick, timeout=90)
                after = process_cpu_ms(s.pid)
                times[name].append(ms)
                cpu[name].append(sum(after.get(k, 0.0) - v for k, v in before.items()))
                if ms is None or ms < 0:
                    print("run %d: %s did not show (%r): %s" % (run + 1, name, ms, (s.body_text() or "")[:300]),
                          file=sys.stderr)
                time.sleep(PAUSE)
            print("run %d: %s" % (run + 1, ", ".join("%s %.0f" % (n, v[-1] or -1) for n, v in times.items())),
                  file=sys.stderr)
            checks.check(quit_program(s.pid), "run %d: the program quits" % (run + 1))
            s.end()
    finally:
        harness.stop()
        service.stop()

    # BENCH_JSON names a file for bench/targets.py: each page's median and max.
    if os.environ.get("BENCH_JSON"):
        with open(os.environ["BENCH_JSON"], "w", encoding="utf-8") as f:
            json.dump({"data": "empty" if os.environ.get("EMPTY") else "year", "runs": runs, "pages": {
                page: {"name": name, "median": statistics.median(ok), "max": max(ok)}
                for (name, page, _), ok in ((p, [v for v in times[p[0]] if v is not None and v >= 0]) for p in pages)
                if ok}}, f)
    print("%s, %d runs (click to painted page; CPU: the program and its web processes meanwhile)" % (
        "an empty folder" if os.environ.get("EMPTY") else "a year of data", runs))
    for name, values in times.items():
        ok = [v for v in values if v is not None and v >= 0]
        if not ok:
            print("%-26s no measurement (%s)" % (name, values))
            continue
        print("%-26s median %7.1f ms   max %7.1f ms   CPU median %5.0f ms   (%s)" % (
            name, statistics.median(ok), max(ok), statistics.median(cpu[name]),
            ", ".join("%.0f" % v if v is not None else "-" for v in values)))
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
