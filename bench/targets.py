#!/usr/bin/env python3
"""Reads the JSON results of tandrel_bench and prints, for every speed
target, the measured figure beside its baseline and "met" or "missed".

    python3 bench/targets.py build-bench/bench-results.json

A target whose benchmarks did not run (filtered out, skipped with an error)
is reported as "not measured"."""

import json
import os
import re
import sys

UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def load(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    runs = {}
    for b in data.get("benchmarks", []):
        if b.get("error_occurred"):
            continue
        # A benchmark run a fixed number of times carries "/iterations:N" in its name.
        name = re.sub(r"/iterations:\d+$", "", b.get("run_name") or b["name"])
        agg = b.get("aggregate_name")
        # One entry per benchmark: the median when repetitions ran, else the run.
        if agg and agg != "median":
            continue
        if not agg and name in runs and runs[name].get("aggregate_name") == "median":
            continue
        runs[name] = b
    return runs


def ms(b, key="real_time"):
    return b[key] * UNIT_MS[b.get("time_unit", "ns")]


class Report:
    def __init__(self):
        self.missed = 0
        self.unmeasured = 0

    def line(self, ok, text):
        if ok is None:
            self.unmeasured += 1
            verdict = "not measured"
        elif ok:
            verdict = "met"
        else:
            self.missed += 1
            verdict = "MISSED"
        print(f"  [{verdict:>12}] {text}")


def search_targets(runs, rep):
    print("search over the large data set, through the dispatcher (median), beside the plain statements:")
    found = False
    for name, b in sorted(runs.items()):
        if not name.startswith("BM_Search/"):
            continue
        found = True
        label = b.get("label", "")
        chars = int(label.split("chars=")[1].split()[0]) if "chars=" in label else 3
        limit = 20.0 if chars >= 3 else 50.0
        raw = runs.get(name.replace("BM_Search/", "BM_SearchRawSql/"))
        base = f", plain statements {ms(raw):.1f} ms" if raw else ""
        rep.line(ms(b) < limit, f"{label}: {ms(b):.2f} ms (target < {limit:.0f} ms){base}")
    if not found:
        rep.line(None, "search")


def sync_targets(runs, rep):
    print("sync against the fake service on loopback:")
    pull = next((b for n, b in runs.items() if n.startswith("BM_PullRows")), None)
    push = next((b for n, b in runs.items() if n.startswith("BM_PushChangedRows")), None)
    if pull:
        wall, cpu = ms(pull), ms(pull, "cpu_time")
        rep.line(wall <= 2 * cpu, f"pull wall {wall:.0f} ms within 2x the client's CPU {cpu:.0f} ms "
                                  f"({wall / cpu:.2f}x)")
        # The CPU time above is the benchmark thread's alone; the next page's
        # request is made (and its answer parsed) on a thread of its own.
        if "process_cpu_ms" in pull:
            proc = pull["process_cpu_ms"]
            print(f"  [        info] the whole process's CPU during the pull (client threads and the fake "
                  f"service): {proc:.0f} ms, wall {wall / proc:.2f}x that")
    else:
        rep.line(None, "pull wall time against the client's CPU time")
    varied = next((b for n, b in runs.items() if n.startswith("BM_PullVariedNotes")), None)
    for what, b in (("push", push), ("pull", pull), ("pull of varied notes", varied)):
        if b and "items_per_second" in b:
            rate = b["items_per_second"]
            rep.line(rate > 15000, f"{what} {rate:,.0f} rows/s (target > 15,000)")
        else:
            rep.line(None, f"{what} rows/s")
    # The text index's catch-up after the pull: reported, not a target.
    for arg, what in (("0", "one repeated letter"), ("1", "varied text")):
        b = runs.get(f"BM_PullCatchUp/{arg}/real_time")
        if b:
            print(f"  [        info] catch-up of 20,000 pulled notes ({what}): {ms(b):.0f} ms wall, "
                  f"{ms(b, 'cpu_time'):.0f} ms CPU")


def convert_targets(runs, rep):
    print("document conversion through the child the desktop program starts:")

    def first(prefix):
        return next((r for n, r in runs.items() if n.startswith(prefix)), None)

    def pair(kind, tool):
        # The program's own child (tandrel-convert) when measured, else the driver as the child.
        return first(f"BM_{kind}_ProgramChild") or first(f"BM_{kind}_Child/"), first(tool)

    child, tool = pair("Pdf", "BM_Pdf_Pdftotext")
    if child and tool:
        rep.line(ms(child) <= 1.5 * ms(tool), f"PDF child {ms(child):.0f} ms within 1.5x pdftotext {ms(tool):.0f} ms "
                                             f"({ms(child) / ms(tool):.2f}x)")
    else:
        rep.line(None, "PDF child against pdftotext")
    for kind in ("Docx", "Html"):
        child, tool = pair(kind, f"BM_{kind}_Pandoc")
        if child and tool:
            rep.line(ms(tool) >= 3 * ms(child), f"{kind.upper()} child {ms(child):.0f} ms at least 3x faster than "
                                                f"pandoc {ms(tool):.0f} ms ({ms(tool) / ms(child):.1f}x)")
        else:
            rep.line(None, f"{kind.upper()} child against pandoc")


def graph_targets(runs, rep):
    print("entity_graph around a contact with 500 linked notes (median):")
    reply = runs.get("BM_EntityGraphLinkedNotesReply")
    build = runs.get("BM_EntityGraphLinkedNotesBuild")
    if reply:
        extra = f"; building alone {ms(build):.2f} ms" if build else ""
        rep.line(ms(reply) < 30, f"through the dispatcher to the bridge's answer text {ms(reply):.2f} ms, "
                                 f"CPU {ms(reply, 'cpu_time'):.2f} ms{extra} (target < 30 ms)")
    else:
        rep.line(None, "entity_graph with 500 linked notes")


def startup_backup_targets(runs, rep):
    print("start-up jobs and the backup in the backend, on the people set (median):")
    jobs = runs.get("BM_StartupJobs/iterations:3")
    if jobs:
        rep.line(ms(jobs) < 100, f"start-up jobs after a day of changes {ms(jobs):.1f} ms (target < 100 ms)")
    else:
        rep.line(None, "start-up jobs")
    for i in range(4):
        job = runs.get(f"BM_StartupJob/{i}/iterations:3")
        if job:
            print(f"  [        info] of which {job.get('label', i)}: {ms(job):.1f} ms")
    full = runs.get("BM_KeepInTouchScheduleAll/iterations:3")
    if full:
        print(f"  [        info] full keep-in-touch rebuild (after a migration): {ms(full):.0f} ms")
    export = runs.get("BM_BackupExport/iterations:2")
    if export:
        rep.line(ms(export) < 5000, f"backup export {ms(export) / 1000:.2f} s, "
                                    f"{export.get('bytes', 0) / 1e6:.0f} MB, memory raised "
                                    f"{export.get('peak_rise_mb', 0):.0f} MB at its peak (target < 5 s)")
    else:
        rep.line(None, "backup export")
    imp = runs.get("BM_BackupImport5000/iterations:3")
    if imp:
        rep.line(ms(imp) < 1000, f"backup import of 5,000 records {ms(imp) / 1000:.2f} s (target < 1 s)")
    else:
        rep.line(None, "backup import")


def quick_targets(runs, rep):
    print("quick capture against a whole address book (median line, slowest line; first parse after a change "
          "and after a start):")
    for n in (5000, 50000):
        lines = runs.get(f"BM_LinesContactsIndex/{n}")
        if lines is None:
            rep.line(None, f"{n} contacts: per line < 1 ms")
        else:
            slowest = lines["slowest_line_us"] / 1000
            rep.line(slowest < 1.0, f"{n} contacts: median line {lines['median_us']:.1f} us, "
                     f"slowest line {slowest * 1000:.1f} us (< 1 ms)")
        for name, what in (("BM_CommandFirstAfterAChange", "a change"), ("BM_CommandFirstAfterStart", "a start")):
            first = runs.get(f"{name}/{n}")
            if first is None:
                rep.line(None, f"{n} contacts: first parse after {what} < 250 ms")
            else:
                rep.line(ms(first) < 250, f"{n} contacts: first parse after {what} {ms(first):.1f} ms (< 250 ms)")


# The fixed libraries' floor of the initial script (react-dom, react-router,
# TanStack Query and React, gzip) and the allowance over it.
LIBRARIES_FLOOR_KB = 113.0
SCRIPT_ALLOWANCE = 1.3


def gzip_kb(path):
    import gzip
    with open(path, "rb") as f:
        return len(gzip.compress(f.read(), 9)) / 1024


def read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def web_targets(results_dir, rep):
    """The page's figures: the initial script from the built page, and the
    real program's figures that `scripts/bench --web` wrote beside the
    benchmarks' results (web-year.json, web-year-empty.json, web-rest.json)."""
    import glob
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    print("the page in the real program (scripts/bench --web; release build):")
    entry = sorted(glob.glob(os.path.join(root, "apps", "web-spa", "dist", "spa", "index-*.js")),
                   key=os.path.getsize)
    if entry:
        kb, limit = gzip_kb(entry[-1]), LIBRARIES_FLOOR_KB * SCRIPT_ALLOWANCE
        rep.line(kb <= limit, f"initial script {kb:.1f} KB gzip, {kb / LIBRARIES_FLOOR_KB:.2f}x the fixed libraries' "
                              f"floor of {LIBRARIES_FLOOR_KB:.0f} KB (target <= {limit:.0f} KB)")
    else:
        rep.line(None, "initial script (no built page)")
    year = read_json(os.path.join(results_dir, "web-year.json"))
    empty = read_json(os.path.join(results_dir, "web-year-empty.json"))
    if year:
        for page, b in year["pages"].items():
            rep.line(b["median"] < 300, f"{b['name']} on a year of data: median {b['median']:.0f} ms, max "
                                        f"{b['max']:.0f} ms over {year['runs']} runs (target < 300 ms)")
        board, base = year["pages"].get("actions"), (empty or {}).get("pages", {}).get("actions")
        if board and base:
            ratio = board["median"] / base["median"]
            rep.line(ratio <= 2, f"the actions board {board['median']:.0f} ms against {base['median']:.0f} ms in an "
                                 f"empty folder: {ratio:.2f}x (target <= 2x)")
        else:
            rep.line(None, "the actions board against the empty folder")
    else:
        rep.line(None, "pages on a year of data")
    rest = read_json(os.path.join(results_dir, "web-rest.json"))
    if rest:
        for page, states in rest["pages"].items():
            for state, v in states.items():
                text = (f"{page}, {state}: {v['all']:.2f} % of a core (UI {v['ui']:.2f} %, web {v['web']:.2f} %)")
                if state.startswith("at rest"):
                    rep.line(v["all"] < 0.5, text + " (target < 0.5 %)")
                else:
                    print(f"  [        info] {text}, {v['all'] * rest['after_seconds'] / 100:.2f} CPU-s")
        if not rest.get("minimised_measured"):
            rep.line(None, "CPU at rest minimised (no window manager: install openbox)")
        if rest.get("graph_tab_ms") is not None:
            print(f"  [        info] the visited contacts' graph tabs showed their pictures in "
                  f"{rest['graph_tab_ms']:.0f} ms (median)")
    else:
        rep.line(None, "CPU at rest")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    runs = load(sys.argv[1])
    rep = Report()
    print("== targets")
    search_targets(runs, rep)
    sync_targets(runs, rep)
    convert_targets(runs, rep)
    graph_targets(runs, rep)
    startup_backup_targets(runs, rep)
    quick_targets(runs, rep)
    web_targets(os.path.dirname(os.path.abspath(sys.argv[1])), rep)
    print(f"== {rep.missed} missed, {rep.unmeasured} not measured")
    return 0


if __name__ == "__main__":
    sys.exit(main())
