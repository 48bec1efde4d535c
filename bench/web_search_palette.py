"""The runs of bench/web_search_palette (see there)."""
import os, shutil, statistics, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from harness import Checks, FakeService, Harness, quit_program, wait_for  # noqa: E402
from web_keys import type_keys  # noqa: E402

# The typed text; TANDREL_PALETTE_TEXT picks another (a single letter such as
# "e" shows the short searches most rows match).
TEXT = os.environ.get("TANDREL_PALETTE_TEXT") or "Person 12"

# In the page, before the keys: once the palette's box holds the whole text
# (the input event of its last key), wait frame by frame for the final
# results.  Answers [searches sent, ms from the last key to the frame after
# they show, ms between the keys' input events].
ARM = r"""
const text = arguments[0];
const input = document.querySelector('input[aria-label="搜索关键词"]');
input.focus();
const before = window.__TANDREL_PALETTE_SEARCHES__ || 0;
const results = () => document.querySelector('.search-palette__results');
const shown = () => {
  const r = results();
  return r && !r.textContent.includes('搜索中') && r.querySelectorAll('[role=option]').length > 0 &&
    input.value === text;
};
const keys = [];
const gaps = () => keys.slice(1).map((t, i) => Math.round(t - keys[i]));
window.__paletteTyped = new Promise((resolve) => {
  const onInput = () => {
    keys.push(performance.now());
    if (input.value !== text) return;
    input.removeEventListener('input', onInput);
    const last = performance.now();
    // Results of an earlier prefix may be on screen until the text settles
    // (250 ms); from then on the palette shows only this text's own answer.
    const tick = () => {
      const sent = (window.__TANDREL_PALETTE_SEARCHES__ || 0) - before;
      if (performance.now() - last > 260 && shown())
        requestAnimationFrame(() => resolve([sent, performance.now() - last, gaps()]));
      else if (performance.now() - last > 60000) resolve([sent, -1, gaps()]);
      else requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  };
  input.addEventListener('input', onInput);
});
"""


def typed(s, gap):
    """[searches sent, ms from the last key to the final results], the keys
    typed through the web view `gap` ms apart."""
    s.js(ARM, TEXT)
    type_keys(s, TEXT, gap)
    got = s.js_async("window.__paletteTyped.then(arguments[arguments.length - 1])", timeout=120)
    if not isinstance(got, list) or len(got) != 3:
        return got
    print("   gaps between keys (ms): %s" % got[2], flush=True)
    return got[:2]


BACKEND = r"""
const [text, done] = [arguments[0], arguments[arguments.length - 1]];
const t0 = performance.now();
window.__TANDREL_IPC__.invoke('search', {user_id: 'local-default', query: text, limit: null, include_archived: true})
  .then(() => done(performance.now() - t0), () => done(-1));
"""


def main():
    work, binary, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    checks = Checks()
    service = FakeService()
    harness = Harness(work, binary, checks, service)
    out = {120: [], 400: []}
    backend = []
    try:
        for run in range(runs):
            for gap in (120, 400):
                home = os.path.join(work, "run%d-%d" % (run, gap))
                shutil.copytree(os.path.join(work, "seed"), home)
                s = harness.start(home=home)
                if s is None:
                    return 1
                s.go("/today")
                wait_for(lambda: "今天" in (s.body_text() or ""), 30)
                time.sleep(1.0)
                backend.append(s.js_async(BACKEND, TEXT, timeout=120))
                s.js("document.activeElement && document.activeElement.blur && document.activeElement.blur()")
                s.keys(["/"])
                s.find("input[aria-label='搜索关键词']", 10)
                got = typed(s, gap)
                out[gap].append(got)
                checks.check(isinstance(got, list) and got[1] >= 0, "the results for %r show" % TEXT, got)
                print("run %d, %d ms a key: [searches sent, ms to final results] = %s" % (run + 1, gap, got), flush=True)
                # One instance at a time: the next start must not be handed
                # to this one, so the program quits before the next run.
                checks.check(quit_program(s.pid), "run %d, %d ms a key: the program quits" % (run + 1, gap))
                s.end()
                time.sleep(1.0)
    finally:
        harness.stop()
        service.stop()

    print('search palette, "%s" typed key by key, %d runs' % (TEXT, runs))
    for gap in (120, 400):
        sent = [g[0] for g in out[gap] if isinstance(g, list)]
        ms = [g[1] for g in out[gap] if isinstance(g, list) and g[1] >= 0]
        print("%3d ms a key: searches sent %s; last key to final results: median %.0f ms, max %.0f ms (%s)" % (
            gap, sent, statistics.median(ms) if ms else -1, max(ms) if ms else -1, ", ".join("%.0f" % v for v in ms)))
    ok = [b for b in backend if b is not None and b >= 0]
    if ok:
        print('backend "search" through the bridge, same text: median %.0f ms, max %.0f ms' % (statistics.median(ok), max(ok)))
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
