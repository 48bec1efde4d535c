"""The runs of bench/web_backup (see there)."""
import json, os, shutil, statistics, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import Checks, FakeService, Harness, quit_program, wait_for  # noqa: E402

IMPORT_SIZES = {"tags": 50, "contacts": 1000, "events": 1000, "interactions": 1500, "actions": 1000, "reminders": 450}


def import_file(path):
    """A backup of 5,000 records (no settings), deterministic."""
    n = IMPORT_SIZES
    nick = lambda i: "导入联系人%04d" % (i % n["contacts"])
    data = {
        "exportedAt": "2026-12-01T00:00:00.000Z",
        "counts": dict(n),
        "settings": {},
        "tags": [{"id": "t%d" % i, "name": "导入标签%02d" % i} for i in range(n["tags"])],
        "contacts": [{"id": "c%d" % i, "nickname": nick(i), "company": "公司%d" % (i % 97),
                      "tags": [{"id": "t%d" % (i % n["tags"]), "name": "导入标签%02d" % (i % n["tags"])}]}
                     for i in range(n["contacts"])],
        "events": [{"id": "e%d" % i, "title": "会面 %d" % i, "type": "meeting",
                    "start_at": "2027-%02d-%02dT02:00:00.000Z" % (1 + i % 12, 1 + i % 28),
                    "reminder_lead_minutes": 30, "contact_nickname": nick(i)} for i in range(n["events"])],
        "interactions": [{"id": "i%d" % i, "occurred_at": "2026-%02d-%02dT%02d:00:00.000Z" % (1 + i % 11, 1 + i % 28, i % 24),
                          "summary": "聊了项目进展 %d" % i, "channel": "call", "contact_nickname": nick(i)}
                         for i in range(n["interactions"])],
        "actions": [{"id": "a%d" % i, "title": "跟进 %d" % i, "status": "open", "priority": i % 3,
                     "contact_nickname": nick(i)} for i in range(n["actions"])],
        "reminders": [{"id": "r%d" % i, "trigger_at": "2027-06-%02dT01:00:00.000Z" % (1 + i % 28), "kind": "time",
                       "contact_nickname": nick(i)} for i in range(n["reminders"])],
    }
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False, indent=2)
    return sum(n.values())


def settings_session(harness, home):
    """A program on `home` showing the settings page, or None."""
    s = harness.start(home=home)
    if s is not None:
        s.go("/settings")
        wait_for(lambda: "💾 备份 / 恢复" in (s.body_text() or ""), 60)
        time.sleep(1.0)
    return s


def alert(s, seconds):
    return wait_for(lambda: s.alert_text(), seconds, 0.05)


def export_run(harness, checks, work, run):
    home = os.path.join(work, "export%d" % run)
    shutil.copytree(os.path.join(work, "seed"), home)
    s = settings_session(harness, home)
    if s is None:
        return None
    try:
        out = os.path.join(work, "export%d.json" % run)
        s.set_dialog_answer(out)
        button = s.find_role("button", "导出全部数据", 10)
        t0 = time.time()
        s.click(button)
        said = alert(s, 600)
        took = time.time() - t0
        checks.check(said == "已导出到：" + out, "run %d: the export names its file" % run, said)
        if said:
            s.accept_alert()
        size = os.path.getsize(out) if os.path.exists(out) else -1
        counts = {}
        if size > 0:
            with open(out, encoding="utf-8") as f:
                counts = json.load(f).get("counts", {})
        print("export run %d: %.2f s, %d bytes, counts %s" % (run, took, size, counts), flush=True)
        return took, size, counts
    finally:
        # Closing the window only hides it: quit, so the next launch is not handed to this one.
        quit_program(s.pid, 60)
        s.end()


def import_run(harness, checks, work, run, path, records):
    home = os.path.join(work, "import%d" % run)
    os.makedirs(home)
    s = settings_session(harness, home)
    if s is None:
        return None
    try:
        # The open dialog names the file; the backend reads it from there.
        s.set_dialog_answer(path)
        s.click(s.find_role("button", "导入备份", 10))
        question = alert(s, 60)
        checks.check(bool(question) and question.startswith("将导入 "), "run %d: the import asks first" % run, question)
        t0 = time.time()
        s.accept_alert()
        said = alert(s, 1200)
        took = time.time() - t0
        checks.check(said == "导入完成：成功 %d 条记录。" % records, "run %d: every record is imported" % run, said)
        if said:
            s.accept_alert()
        print("import run %d: %d records in %.2f s (%.0f records/s)" % (run, records, took, records / took), flush=True)
        return took
    finally:
        # Closing the window only hides it: quit, so the next launch is not handed to this one.
        quit_program(s.pid, 60)
        s.end()


def main():
    work, binary, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    checks = Checks()
    service = FakeService()
    harness = Harness(work, binary, checks, service)
    exports, imports = [], []
    path = os.path.join(work, "import-5000.json")
    records = import_file(path)
    try:
        for run in range(1, runs + 1):
            if os.environ.get("IMPORT_ONLY") != "1":
                exports.append(export_run(harness, checks, work, run))
            if os.environ.get("EXPORT_ONLY") != "1":
                imports.append(import_run(harness, checks, work, run, path, records))
    finally:
        harness.stop()
        service.stop()

    ex = [e for e in exports if e]
    if ex:
        times = [e[0] for e in ex]
        print("export of the people data set, %d runs: median %.2f s, max %.2f s; file %.1f MB (%d bytes)" % (
            len(ex), statistics.median(times), max(times), ex[-1][1] / 1e6, ex[-1][1]))
    im = [t for t in imports if t]
    if im:
        print("import of %d records, %d runs: median %.2f s (%.0f records/s), max %.2f s" % (
            records, len(im), statistics.median(im), records / statistics.median(im), max(im)))
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
