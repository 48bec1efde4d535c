"""The runs of bench/web_rest (see there)."""
import json, os, shutil, statistics, subprocess, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import xdisplay  # noqa: E402
from harness import Checks, FakeService, Harness, activate_action, process_cpu_ms, quit_program, wait_for  # noqa: E402
from web_year import OPEN  # noqa: E402

# Seconds measured after a page has shown (its idle work after the
# navigation), then at rest shown, then at rest hidden (and minimised).
AFTER = float(os.environ.get("AFTER_SECONDS", "20"))
REST = float(os.environ.get("REST_SECONDS", "60"))
# The target at rest: the share of one core of the program and its web
# processes together.
REST_TARGET = 0.5
# Contacts visited one after another, after the first.
VISITS = 4

# (name, the ready check of OPEN, what to click; the list first for the
# contact; the search page is opened by its address, its field focused,
# and a space is typed into it)
PAGES = [
    ("Today", "today", "/today"),
    ("a contact", "contact", "/contacts/yc0000*"),
    ("the actions board", "actions", "/actions"),
    ("search, field focused", "search", "/search"),
]
# ONLY=today,search,... measures only those pages (and "contacts" the
# contacts visited); all of them by default.
ONLY = [w for w in os.environ.get("ONLY", "").split(",") if w]

FOCUSED = "const a = document.activeElement; return !!a && a.tagName === 'INPUT'"
CONTACT_LINKS = ("return [...document.querySelectorAll('li.contact-row a[href^=\"/contacts/\"]')]"
                 ".map(a => a.getAttribute('href')).filter((h, i, all) => all.indexOf(h) === i)")


def cpu_now(pid):
    """(UI process ms, web processes ms, everything ms) so far."""
    got = process_cpu_ms(pid)
    ui = got.get("program", 0.0)
    web = sum(v for k, v in got.items() if k.startswith("WebKitWebProces"))
    return ui, web, sum(got.values())


def spent(pid, seconds):
    """Sleeps `seconds` and answers the share of one core (%) the program
    used meanwhile: (UI, web, all)."""
    a, t0 = cpu_now(pid), time.monotonic()
    time.sleep(seconds)
    b, t1 = cpu_now(pid), time.monotonic()
    wall = (t1 - t0) * 1000.0
    return tuple(100.0 * (y - x) / wall for x, y in zip(a, b))


def show_window():
    activate_action("show")


def visibility(s):
    return s.js("return document.visibilityState")


def contacts_visited(s, checks, run, figures):
    """Several contacts opened from the list one after another: the CPU over
    the AFTER seconds after each, then the time its graph tab takes to show
    its picture (the warm-ups ahead of the tab are once per run)."""
    s.js_async(OPEN, "contacts", "/contacts", timeout=90)
    links = [h for h in (s.js(CONTACT_LINKS) or []) if not h.startswith("/contacts/yc0000")][:VISITS]
    checks.check(len(links) == VISITS, "run %d: the list offers %d more contacts" % (run + 1, VISITS), links)
    after, graph = [], []
    for href in links:
        s.js_async(OPEN, "contacts", "/contacts", timeout=90)
        time.sleep(1.5)
        ms = s.js_async(OPEN, "someContact", href, timeout=90)
        checks.check(isinstance(ms, (int, float)) and ms >= 0, "run %d: %s shows" % (run + 1, href), ms)
        after.append(spent(s.pid, AFTER))
        ms = s.js_async(OPEN, "someGraph", "tab:关系图", timeout=90)
        checks.check(isinstance(ms, (int, float)) and ms >= 0, "run %d: the graph of %s shows" % (run + 1, href), ms)
        graph.append(ms)
    # One figure per run: the median visit.
    figures.setdefault(("%d more contacts" % VISITS, "the %.0f s after each showed" % AFTER), []).append(
        tuple(statistics.median(v[i] for v in after) for i in range(3)))
    return statistics.median(graph)


def main():
    work, binary, watcher_bin, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    # A window manager minimises the window (bench/web_rest starts one when
    # it can); without one, the minimised window is not measured.
    managed = os.environ.get("WINDOW_MANAGER", "") != ""
    checks = Checks()
    service = FakeService()
    harness = Harness(work, binary, checks, service)
    # A desktop that shows tray icons: closing the window hides it there.
    tray_out = os.path.join(work, "tray-watcher.jsonl")
    watcher = subprocess.Popen([watcher_bin, tray_out], stderr=subprocess.DEVNULL)
    figures = {}  # (page, state) -> [(ui, web, all) per run]
    graph_ms = []
    try:
        wait_for(lambda: os.path.exists(tray_out) and "ready" in open(tray_out).read(), 10)
        for run in range(runs):
            home = os.path.join(work, "run%d" % run)
            shutil.copytree(os.path.join(work, "seed"), home)
            s = harness.start(home=home)
            if s is None:
                return 1
            s.req("POST", "/timeouts", {"script": 120000})
            s.go("/search")
            wait_for(lambda: "搜索" in (s.body_text() or ""), 20)
            # The start's own idle work (fetching pages ahead) is left behind.
            time.sleep(AFTER)
            for name, page, pick in PAGES:
                if ONLY and page not in ONLY:
                    continue
                if page == "contact":
                    s.js_async(OPEN, "contacts", "/contacts", timeout=90)
                    time.sleep(1.5)
                if page == "search":
                    s.go(pick)
                    ms = 0 if wait_for(lambda: s.js(FOCUSED), 20) else -1
                    # Typed as the X server's own key, as a user types: the
                    # caret moves and blinks.
                    xdisplay.press_chord("space")
                    checks.check(wait_for(lambda: s.js("return document.activeElement.value") == " ", 10),
                                 "run %d: a space is typed into the search field" % (run + 1))
                else:
                    ms = s.js_async(OPEN, page, pick, timeout=90)
                checks.check(isinstance(ms, (int, float)) and ms >= 0, "run %d: %s shows" % (run + 1, name), ms)
                figures.setdefault((name, "the %.0f s after it showed" % AFTER), []).append(spent(s.pid, AFTER))
                figures.setdefault((name, "at rest, shown"), []).append(spent(s.pid, REST))
                checks.check(xdisplay.request_close(s.pid) > 0, "run %d: the window is closed" % (run + 1))
                hidden = wait_for(lambda: visibility(s) == "hidden", 10)
                checks.check(hidden, "run %d: the page is told it is hidden" % (run + 1))
                figures.setdefault((name, "at rest, hidden"), []).append(spent(s.pid, REST))
                show_window()
                checks.check(wait_for(lambda: visibility(s) == "visible", 10),
                             "run %d: the page is shown again" % (run + 1))
                if managed:
                    time.sleep(1.0)
                    checks.check(xdisplay.minimise(s.pid) > 0, "run %d: the window is minimised" % (run + 1))
                    checks.check(wait_for(lambda: visibility(s) == "hidden", 10),
                                 "run %d: the page is told it is hidden when minimised" % (run + 1))
                    figures.setdefault((name, "at rest, minimised"), []).append(spent(s.pid, REST))
                    show_window()
                    checks.check(wait_for(lambda: visibility(s) == "visible", 10),
                                 "run %d: the page is shown again" % (run + 1))
                time.sleep(1.0)
            if not ONLY or "contacts" in ONLY:
                graph_ms.append(contacts_visited(s, checks, run, figures))
            print("run %d done" % (run + 1), file=sys.stderr)
            checks.check(quit_program(s.pid), "run %d: the program quits" % (run + 1))
            s.end()
    finally:
        watcher.terminate()
        harness.stop()
        service.stop()

    print("CPU of the program (UI process + web process) on a year of data, %d run(s), share of one core "
          "(median of runs; target at rest < %.1f %%)" % (runs, REST_TARGET))
    if not managed:
        print("  (no window manager: the minimised window is not measured)")
    missed = 0
    medians = {}
    for (name, state), values in figures.items():
        ui, web, total = (statistics.median(v[i] for v in values) for i in range(3))
        medians.setdefault(name, {})[state] = {"ui": ui, "web": web, "all": total}
        verdict = ""
        if state.startswith("at rest"):
            ok = total < REST_TARGET
            missed += 0 if ok else 1
            verdict = "  [%s]" % ("met" if ok else "MISSED")
        print("  %-22s %-28s UI %5.2f %%  web %5.2f %%  all %5.2f %%  (%s)%s" % (
            name, state, ui, web, total, ", ".join("%.2f" % v[2] for v in values), verdict))
    if graph_ms:
        print("  their graph tabs showed their pictures in %.0f ms (median of runs' median visits: %s)" % (
            statistics.median(graph_ms), ", ".join("%.0f" % v for v in graph_ms)))
    # BENCH_JSON names a file for bench/targets.py.
    if os.environ.get("BENCH_JSON"):
        with open(os.environ["BENCH_JSON"], "w", encoding="utf-8") as f:
            json.dump({"runs": runs, "after_seconds": AFTER, "rest_seconds": REST, "pages": medians,
                       "minimised_measured": managed,
                       "graph_tab_ms": statistics.median(graph_ms) if graph_ms else None}, f)
    return 1 if checks.failures or missed else 0


if __name__ == "__main__":
    sys.exit(main())
