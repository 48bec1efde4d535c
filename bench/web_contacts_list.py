"""The runs of bench/web_contacts_list (see there)."""
import os, shutil, statistics, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import Checks, FakeService, Harness, quit_program, wait_for  # noqa: E402

# In the page: click, then wait frame by frame until the list holds `want`
# rows, and answer the time from the action to the frame after that.
MEASURE = r"""
const [action, want, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const rows = () => document.querySelectorAll('li.contact-row').length;
const t0 = performance.now();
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


def main():
    work, binary, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    checks = Checks()
    service = FakeService()
    harness = Harness(work, binary, checks, service)
    first, later = [], [[] for _ in range(10)]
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
            ms = s.js_async(MEASURE, "open", 20, timeout=120)
            first.append(ms)
            for k in range(10):
                time.sleep(0.3)
                later[k].append(s.js_async(MEASURE, "more", 20 * (k + 2), timeout=120))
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
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
