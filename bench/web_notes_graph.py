"""The runs of bench/web_notes_graph (see there)."""
import glob, gzip, json, os, shutil, statistics, subprocess, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from harness import Checks, FakeService, Harness, quit_program, wait_for  # noqa: E402
from targets import Report  # noqa: E402

USER = "local-default"
CONTACTS = 5
NEIGHBOURS = 500
KEYS = int(os.environ.get("BENCH_KEYS") or 60)  # keys a mode a run
START_IDLE = float(os.environ.get("BENCH_START_IDLE") or 3.0)  # s on the start page before the first step

# Type KEYS characters into the focused editor, one every `gap` ms, each as
# the browser inserts typed text (the editor sees its usual DOM input), and
# answer the ms from each key to the end of the next painted frame.  A
# breakdown per key goes to window.__benchDetail: insert returned, the
# editor's change report, the next task, the frame callback, frame painted.
TYPE = r"""
const [count, gap, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const content = document.querySelector('.md-editor-host .cm-content');
content.focus();
const sel = window.getSelection();
sel.selectAllChildren(content.lastElementChild || content);
sel.collapseToEnd();
const times = [];
window.__benchKeyStarts = [];
document.querySelector('.cm-editor').addEventListener('markdown-change', () => { window.__benchChange = performance.now(); });
const afterPaint = (fn) => requestAnimationFrame(() => { const ch = new MessageChannel(); ch.port1.onmessage = fn; ch.port2.postMessage(0); });
let i = 0;
const started = performance.now();
const key = () => {
  const t0 = performance.now();
  (window.__benchKeyStarts = window.__benchKeyStarts || []).push(t0);
  document.execCommand('insertText', false, i % 10 === 9 ? ' ' : '写');
  const t1 = performance.now();
  setTimeout(() => { window.__benchTask = performance.now(); }, 0);
  requestAnimationFrame(() => { window.__benchRaf = performance.now(); });
  afterPaint(() => {
    if (window.__benchDetail) window.__benchDetail.push([t1 - t0, window.__benchChange - t0, window.__benchTask - t0, window.__benchRaf - t0, performance.now() - t0]);
    times.push(performance.now() - t0);
    // A mode that holds the page for seconds a key ends after 90 s with what it has.
    if (++i < count && performance.now() - started < 90000) setTimeout(key, gap); else done(times);
  });
};
key();
"""

# BENCH_TRACE=1: from the switch to the editor on, time every timer, frame
# and idle callback the page runs (callbacks of 4 ms or more are kept), so
# the slow keys can be put beside what ran while they waited.
TRACE_ON = r"""
if (!window.__benchTraceOn) {
  window.__benchTraceOn = true;
  window.__benchTrace = [];
  const keep = (kind, fn) => {
    const name = (fn && (fn.name || String(fn).slice(0, 70).replace(/\s+/g, ' '))) || '?';
    return function (...a) {
      const b = performance.now();
      try { return fn.apply(this, a); } finally {
        const d = performance.now() - b;
        if (d >= 4) window.__benchTrace.push([b, d, kind, name]);
      }
    };
  };
  const st = window.setTimeout;
  window.setTimeout = (fn, ms, ...a) => st(typeof fn === 'function' ? keep('timeout ' + (ms | 0), fn) : fn, ms, ...a);
  const raf = window.requestAnimationFrame;
  window.requestAnimationFrame = (fn) => raf(keep('frame', fn));
  const ric = window.requestIdleCallback;
  if (ric) window.requestIdleCallback = (fn, o) => ric(keep('idle', fn), o);
}
window.__benchTrace = [];
window.__benchT0 = performance.now();
"""

IDLE = r"""
const done = arguments[arguments.length - 1];
window.__TANDREL_IPC__.invoke('get_startup_info', {}).then(() => done(true), () => done(false));
"""

BACKEND_GRAPH = r"""
const [id, done] = [arguments[0], arguments[arguments.length - 1]];
const t0 = performance.now();
window.__TANDREL_IPC__.invoke('entity_graph', {input: {user_id: 'local-default', entity_type: 'contact', entity_id: id}})
  .then(() => done(performance.now() - t0), () => done(-1));
"""

# Navigate in-app to the address and answer [ms to the painted picture with
# nodes drawn, number of nodes drawn, prepare ms, layout ms].
GRAPH = r"""
const [to, done] = [arguments[0], arguments[arguments.length - 1]];
const t0 = performance.now();
window.history.pushState(null, '', to);
window.dispatchEvent(new PopStateEvent('popstate'));
const drawn = () => document.querySelectorAll('svg[aria-label="关系图"] .entity-graph__node').length;
const tick = () => {
  if (drawn() > 0) {
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => {
        const g = window.__TANDREL_GRAPH_TIMES__ || {};
        done([performance.now() - t0, drawn(), g.prepareMs, g.layoutMs]);
      };
      ch.port2.postMessage(0);
    });
  } else if (performance.now() - t0 > 30000) done([-1, 0, null, null]);
  else requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""


def big_body(target=1_048_576):
    parts, size, n = [], 0, 0
    while size < target:
        n += 1
        block = ("## 第 %d 节\n\n这是一段用来测量编辑器的正文，包含 **加粗**、*斜体* 和 `代码`，以及链接 [示例](https://example.com/%d)。\n\n"
                 "- 列表项一\n- 列表项二 [[老王]]\n- [ ] 待办事项\n\n" % (n, n))
        parts.append(block)
        size += len(block.encode("utf-8"))
    return "".join(parts)


def seed(invoke, home):
    """The data set through the headless driver: answers the 1 MB note's id and the contacts' ids."""
    def run(lines):
        out = subprocess.run([invoke], input="\n".join(lines) + "\n", capture_output=True, text=True,
                             env=dict(os.environ, XDG_DATA_HOME=home), timeout=600).stdout
        return [json.loads(l) for l in out.splitlines() if l.startswith("{\"ok\"") or l.startswith("{\"err\"")]

    made = run(["create_contact " + json.dumps({"input": {"user_id": USER, "nickname": "图谱中心 %d" % i}},
                                               ensure_ascii=False) for i in range(CONTACTS)])
    contacts = [m["ok"]["id"] for m in made if "ok" in m]
    links = [{"entity_type": "contact", "entity_id": c} for c in contacts]
    lines = ["create_note " + json.dumps({"input": {"user_id": USER, "title": "大笔记", "body": big_body(),
                                                    "entity_links": []}}, ensure_ascii=False)]
    lines += ["create_note " + json.dumps({"input": {"user_id": USER, "title": "关联笔记 %03d" % i, "body": "正文 %d" % i,
                                                     "entity_links": links}}, ensure_ascii=False)
              for i in range(NEIGHBOURS)]
    notes = run(lines)
    ok = sum(1 for n in notes if "ok" in n)
    print("bench: %d contacts, %d notes made" % (len(contacts), ok), file=sys.stderr)
    return notes[0]["ok"]["id"], contacts


TRACE = os.environ.get("BENCH_TRACE") == "1"


def show_trace(s, mode, got, detail):
    """Each slow key (40 ms or more) beside the callbacks that ran while it waited."""
    trace = s.js("return [window.__benchT0, window.__benchTrace, window.__benchKeyStarts || []]")
    if not trace or not isinstance(got, list):
        return
    t0, spans, starts = trace
    print("  trace %s: %d callbacks of 4 ms or more since the switch; the longest:" % (mode, len(spans)), file=sys.stderr)
    for b, d, kind, name in sorted(spans, key=lambda x: -x[1])[:12]:
        print("    +%6.0f ms  %5.1f ms  %-12s %s" % (b - t0, d, kind, name), file=sys.stderr)
    for i, (start, ms) in enumerate(zip(starts, got)):
        if ms < 40:
            continue
        inside = [x for x in spans if x[0] + x[1] > start and x[0] < start + ms]
        row = detail[i] if i < len(detail) else []
        print("  key %2d at +%5.0f ms: %5.1f ms [%s]; %s" % (
            i, start - t0, ms, ", ".join("%.0f" % v if isinstance(v, (int, float)) else "-" for v in row),
            "; ".join("%s %.0f ms at +%.0f (%s)" % (k, d, b - start, n[:50]) for b, d, k, n in inside) or "no callback"),
            file=sys.stderr)


def p95(values):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(0.95 * (len(v) - 1))))]


def gz(path):
    with open(path, "rb") as f:
        return len(gzip.compress(f.read(), 9))


def main():
    work, binary, invoke, runs, dist = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
    seed_home = os.path.join(work, "seed")
    os.makedirs(seed_home)
    big, contacts = seed(invoke, seed_home)
    checks = Checks()
    service = FakeService()
    harness = Harness(work, binary, checks, service)
    # BENCH_MODES set but empty skips the note and measures the graph alone.
    modes = [m for m in os.environ.get("BENCH_MODES", "编辑,分屏").split(",") if m]
    typing = {m: [] for m in modes}
    graph, graph_first, prepare, layout, backend = [], [], [], [], []
    try:
        for run in range(runs):
            home = os.path.join(work, "run%d" % run)
            shutil.copytree(seed_home, home)
            s = harness.start(home=home)
            if s is None:
                return 1
            s.req("POST", "/timeouts", {"script": 300000})
            s.go("/today")
            wait_for(lambda: "今天" in (s.body_text() or ""), 30)
            # A user reads the start page a moment before going on; the page
            # fetches the chunks of common pages ahead in that time.
            time.sleep(START_IDLE)

            # The graph of a contact with 500 neighbours, cold (not fetched before
            # in this session); the first is the first navigation after start.
            for n, c in enumerate(contacts[:3]):
                got = s.js_async(GRAPH, "/graph/contact/%s" % c, timeout=120)
                if isinstance(got, list) and got[0] >= 0:
                    graph.append(got[0])
                    if n == 0:
                        graph_first.append(got[0])
                    if got[2] is not None:
                        prepare.append(got[2])
                    if got[3] is not None:
                        layout.append(got[3])
                    print("run %d, graph: %.0f ms to the picture, %d nodes drawn, prepare %.2f ms, layout %.2f ms"
                          % (run + 1, got[0], got[1], -1 if got[2] is None else got[2], -1 if got[3] is None else got[3]), file=sys.stderr)
                else:
                    checks.check(False, "the graph shows", got)
                s.go("/today")
                time.sleep(0.5)
            # Typing into the 1 MB note.
            if modes:
                s.go("/notes/%s" % big)
                # The note opens in preview: rendering 1 MB may hold the page a while.
                wait_for(lambda: s.js("return !!document.querySelector('.markdown-view h2')"), 180, step=1.0)
                for mode in modes:
                    tab = wait_for(lambda: s.find_role("tab", mode, 1), 120)
                    if TRACE:
                        s.js(TRACE_ON)
                    s.req("POST", "/element/%s/click" % s.eid(tab), {}, timeout=300)
                    wait_for(lambda: s.js("return !!document.querySelector('.md-editor-host .cm-content')"), 60)
                    time.sleep(1.5)
                    s.js("window.__benchDetail = []")
                    got = s.js_async(TYPE, KEYS, 80, timeout=300)
                    detail = s.js("return window.__benchDetail") or []
                    if TRACE:
                        show_trace(s, mode, got, detail)
                    cols = list(zip(*[[v if isinstance(v, (int, float)) else -1 for v in d] for d in detail])) if detail else []
                    if cols:
                        print("  medians, ms after the key: insert returns %.0f, editor reports the change %.0f, next task %.0f, "
                              "frame callback %.0f, frame painted %.0f" % tuple(statistics.median(c) for c in cols), file=sys.stderr)
                    if isinstance(got, list):
                        typing[mode] += got
                        if len(got) < KEYS:
                            print("  %s: only %d of %d keys within 90 s" % (mode, len(got), KEYS), file=sys.stderr)
                        print("run %d, %s: key to next frame p95 %.1f ms, max %.1f ms" % (run + 1, mode, p95(got), max(got)),
                              file=sys.stderr)
                    else:
                        checks.check(False, "typing in %s answered" % mode, got)
                # Leave without saving the typed text into the next run's data (each run has its own copy anyway).
                s.go("/today")
                time.sleep(1.0)
                # The note's save on leaving runs first: what follows waits for the backend.
                s.js_async(IDLE, timeout=300)

            backend.append(s.js_async(BACKEND_GRAPH, contacts[-1], timeout=120))

            pid = s.pid
            # One instance at a time: the next start must not hand over to this one.
            quit_program(pid, 30)
            s.end()
            time.sleep(1.0)
    finally:
        harness.stop()
        service.stop()

    rep = Report()
    print("note editor and entity graph in the real web view, %d runs (%d keys a mode a run, 80 ms apart)" % (runs, KEYS))
    for mode, values in typing.items():
        if values:
            rep.line(p95(values) < 50, "typing in the 1 MB note, %s: key to next frame p95 %.1f ms (median %.1f, max %.1f, "
                     "%d keys; target p95 < 50 ms)" % (mode, p95(values), statistics.median(values), max(values), len(values)))
        else:
            rep.line(None, "typing in the 1 MB note, %s" % mode)
    if graph:
        rep.line(max(graph_first) < 500 if graph_first else None,
                 "/graph/contact/{id} with %d neighbours, first navigation after start (%.0f s on the start page): "
                 "painted picture median %.0f ms, max %.0f ms over %d runs (target < 500 ms)"
                 % (NEIGHBOURS, START_IDLE, statistics.median(graph_first or [-1]), max(graph_first or [-1]), len(graph_first)))
        rep.line(max(graph) < 500, "/graph/contact/{id} with %d neighbours, every navigation: painted picture median %.0f ms, "
                 "max %.0f ms (target < 500 ms)" % (NEIGHBOURS, statistics.median(graph), max(graph)))
        print("  filter and cap %.2f ms median, layout of the drawn nodes %.2f ms median" % (
            statistics.median(prepare) if prepare else -1, statistics.median(layout) if layout else -1))
        ok = [b for b in backend if isinstance(b, (int, float)) and b >= 0]
        if ok:
            print('  backend "entity_graph" through the bridge alone: median %.0f ms' % statistics.median(ok))
    else:
        rep.line(None, "/graph/contact/{id} with %d neighbours" % NEIGHBOURS)

    def chunk(pattern):
        files = glob.glob(os.path.join(dist, "spa", pattern))
        return (sum(gz(f) for f in files), [os.path.basename(f) for f in files]) if files else (None, [])

    editor, names = chunk("MarkdownEditor-*.js")
    rep.line(None if editor is None else editor < 140 * 1024,
             "editor chunk %s: %.1f KB gzip (target < 140 KB)" % (", ".join(names), (editor or 0) / 1024))
    for label, pattern in (("renderer chunk", "markdown-*.js"), ("graph drawing chunk", "EntityGraph-*.js"),
                           ("graph page chunk", "GraphView-*.js"), ("graph tab chunk", "GraphTab-*.js"),
                           ("initial script", "index-*.js")):
        size, names = chunk(pattern)
        print("  %s %s: %s" % (label, ", ".join(names), "%.1f KB gzip" % (size / 1024) if size else "not found"))
    return 1 if checks.failures or rep.missed else 0


if __name__ == "__main__":
    sys.exit(main())
