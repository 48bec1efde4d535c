#!/usr/bin/env python3
"""Export, import into an empty folder, export again, on the year of data of
bench/web_year (bench/web/year_data.py: 2,000 contacts, 20,000
interactions, 2,000 events, 5,000 actions, 200 projects, 2,000 notes),
through the headless driver: the time of each step from the command line
sent to its answer, the driver's peak memory (VmHWM) after it, and whether
the two files are equal apart from the export time.  Then the same file
imported into the folder it came from, which finds every record there.
The rows of every table of the user's data are counted in the folder, in
the empty folder after the import and in the folder after its own file
came back: they must agree (avatars aside, which a backup leaves out).

A record that ended between the two exports is archived by the second
session's start-up sweep; the comparison says how many records differ only
so, and fails on any other difference.

    python3 bench/backup_round_trip.py [WORK]      (build/tandrel-invoke, or TANDREL_INVOKE)
"""
import json, os, shutil, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INVOKE = os.environ.get("TANDREL_INVOKE", os.path.join(ROOT, "build", "tandrel-invoke"))
USER = "local-default"
LISTS = ["contacts", "tags", "events", "interactions", "actions", "reminders", "projects", "project_members",
         "event_participants", "notes", "dismissed_reminders"]
# The tables of the user's data, each with the rows that count (links and
# records taken off or deleted are the sync's), for the figures of what a
# round trip carries.
TABLES = [(t, "deleted_at IS NULL") for t in
          ["Contact", "Tag", "ContactTag", "Event", "EntityLink", "Interaction", "Action", "Reminder", "Project",
           "ProjectContact", "Note", "NoteEntity", "Media"]] + [("Setting", "key <> 'backup_last_import'")]


def table_rows(home):
    """Rows per table of the user's data in a data folder."""
    import sqlite3
    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(home, "com.tandrel.desktop", "dev.db"), uri=True)
    try:
        return {t: db.execute('SELECT COUNT(*) FROM "%s" WHERE user_id = ? AND %s' % (t, live), (USER,)).fetchone()[0]
                for t, live in TABLES}
    finally:
        db.close()


class Driver:
    """One driver session on a data folder, answering dialogs with `answer`."""

    def __init__(self, home, answer=None):
        env = dict(os.environ, XDG_DATA_HOME=home)
        if answer:
            env["TANDREL_AUTOMATION_DIALOG_PATH"] = answer
        self.p = subprocess.Popen([INVOKE, "--automation"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env)

    def call(self, name, args):
        t0 = time.monotonic()
        self.p.stdin.write((name + " " + json.dumps(args, ensure_ascii=False) + "\n").encode())
        self.p.stdin.flush()
        while True:
            line = json.loads(self.p.stdout.readline())
            if "ok" in line or "err" in line:
                break
        took = time.monotonic() - t0
        if "err" in line:
            raise SystemExit("%s failed: %s" % (name, line["err"]))
        return line["ok"], took

    def peak_mb(self):
        """The driver's peak resident memory so far, in MB."""
        with open("/proc/%d/status" % self.p.pid) as f:
            for row in f:
                if row.startswith("VmHWM:"):
                    return int(row.split()[1]) / 1024
        return float("nan")

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def export(home, path):
    d = Driver(home, path)
    try:
        written, took = d.call("export_backup", {"user_id": USER})
        assert written == path, written
        return took, d.peak_mb()
    finally:
        d.close()


def main():
    work = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="tandrel-backup-round-")
    seed, fresh = os.path.join(work, "seed"), os.path.join(work, "fresh")
    first, second = os.path.join(work, "first.json"), os.path.join(work, "second.json")
    try:
        if not os.path.isdir(os.path.join(seed, "com.tandrel.desktop")):
            print("making a year of data…", flush=True)
            subprocess.run([sys.executable, os.path.join(ROOT, "bench", "web", "year_data.py"), seed, INVOKE],
                           check=True)
        shutil.rmtree(fresh, ignore_errors=True)
        os.makedirs(fresh)

        seed_rows = table_rows(seed)
        t_export, m_export = export(seed, first)
        size = os.path.getsize(first)
        with open(first, encoding="utf-8") as f:
            text = f.read()
        d = Driver(fresh)
        try:
            opened, t_open = d.call("open_backup_import", {"user_id": USER, "content": text})
            m_open = d.peak_mb()
            outcome, t_run = d.call("run_backup_import", {"import_id": opened["import_id"]})
            m_run = d.peak_mb()
        finally:
            d.close()
        fresh_rows = table_rows(fresh)
        t_export2, m_export2 = export(fresh, second)
        d = Driver(seed)
        try:
            opened, t_open3 = d.call("open_backup_import", {"user_id": USER, "content": text})
            again, t_run3 = d.call("run_backup_import", {"import_id": opened["import_id"]})
            m_again = d.peak_mb()
        finally:
            d.close()

        again_rows = table_rows(seed)
        a = json.load(open(first, encoding="utf-8"))
        b = json.load(open(second, encoding="utf-8"))
        # A file of an older program holds only the lists it knew.
        lists = [k for k in LISTS if k in a or k in b]
        records = sum(len(a.get(k, [])) for k in lists)
        print("export:  %.2f s, peak %.0f MB (%d records, %.1f MB)" % (t_export, m_export, records, size / 1e6))
        print("import:  %.2f s (read %.2f s, peak %.0f MB; records %.2f s, peak %.0f MB; %d made, %d failed, "
              "%d skipped, %d linked)" % (t_open + t_run, t_open, m_open, t_run, m_run,
                                          outcome["total"] - outcome["failed"], outcome["failed"],
                                          outcome["skipped"], outcome.get("linked", 0)))
        print("export again: %.2f s, peak %.0f MB" % (t_export2, m_export2))
        print("import into the folder it came from: %.2f s, peak %.0f MB (%d unchanged, %d updated, %d failed)" % (
            t_open3 + t_run3, m_again, again.get("unchanged", 0), again.get("updated", 0), again["failed"]))

        print("rows per table: the folder, the empty folder after the import, the folder after its own file")
        for t, _ in TABLES:
            print("  %-15s %8d %8d %8d" % (t, seed_rows[t], fresh_rows[t], again_rows[t]))
        other, swept = [], 0
        for t, _ in TABLES:
            # Avatars stay out of a backup (they are files).
            if t != "Media" and (fresh_rows[t] != seed_rows[t] or again_rows[t] != seed_rows[t]):
                other.append("%s: %d rows, %d after the import, %d after the file came back" % (
                    t, seed_rows[t], fresh_rows[t], again_rows[t]))
        for k in ["counts", "settings"]:
            if a[k] != b[k]:
                other.append("%s: %s != %s" % (k, a[k], b[k]))
        for k in lists:
            if len(a.get(k, [])) != len(b.get(k, [])):
                other.append("%s: %d records, then %d" % (k, len(a.get(k, [])), len(b.get(k, []))))
                continue
            for i, (x, y) in enumerate(zip(a[k], b[k])):
                if x == y:
                    continue
                keys = {m for m in set(x) | set(y) if x.get(m) != y.get(m)}
                if keys <= {"archived_at", "updated_at"} and x.get("archived_at") is None and \
                        (y.get("archived_at") or "") >= a["exportedAt"]:
                    # Ended between the two exports: the start-up sweep of
                    # the second export's session archived it.
                    swept += 1
                else:
                    other.append("%s #%d: %s" % (k, i, sorted(keys)))
        if again["failed"] or again.get("unchanged", 0) + again.get("updated", 0) != again["total"]:
            other.append("the import into the folder it came from made records: %s" % again)
        print("records archived by the start-up sweep between the two exports: %d" % swept)
        if other:
            print("OTHER DIFFERENCES (%d):" % len(other))
            for line in other[:20]:
                print("  " + line)
            return 1
        print("equal apart from the export time; nothing made twice")
        return 0
    finally:
        if len(sys.argv) <= 1:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
