#!/usr/bin/env python3
"""Times two pages in the real program over a large data set:
- "/tags": from navigation to the statistics over every contact (20,000
  contacts, 12 tags, two-thirds of the contacts tagged);
- "/archive": from navigation to all three sections drawn with 500 archived
  rows each.
The data goes straight into a migrated database with sqlite3; the program
runs under Xvfb and WebKitWebDriver (run it inside dbus-run-session).

    dbus-run-session -- python3 bench/web/records_pages.py [RUNS]
"""
import os, shutil, sqlite3, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import Checks, FakeService, Harness, activate_action, wait_for  # noqa: E402

BIN = os.environ.get("TANDREL_BIN", os.path.join(ROOT, "build", "tandrel"))
INVOKE = os.environ.get("TANDREL_INVOKE", os.path.join(ROOT, "build", "tandrel-invoke"))
RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 3


def seed(home):
    subprocess.run([INVOKE], input=b"get_local_user\n", env=dict(os.environ, XDG_DATA_HOME=home),
                   stdout=subprocess.DEVNULL, check=True)
    db = sqlite3.connect(os.path.join(home, "com.tandrel.desktop", "dev.db"))
    c = db.cursor()
    tags = ["bench-tag-%02d" % i for i in range(12)]
    for i, t in enumerate(tags):
        c.execute("INSERT INTO Tag (id, user_id, name) VALUES (?, 'local-default', ?)", ("bt%d" % i, t))
    for i in range(20000):
        stamp = "2026-%02d-%02dT%02d:00:00.000Z" % (1 + i % 12, 1 + i % 28, i % 24)
        c.execute("INSERT INTO Contact (id, user_id, nickname, importance, last_interaction_at, created_at, updated_at) "
                  "VALUES (?, 'local-default', ?, 'low', ?, ?, ?)", ("bc%05d" % i, "人%05d" % i, stamp, stamp, stamp))
        if i % 3:
            c.execute("INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', ?, ?)",
                      ("bc%05d" % i, "bt%d" % (i % 12)))
    for i in range(500):
        at = "2026-12-%02dT10:00:00.000Z" % (1 + i % 12)
        c.execute("INSERT INTO Action (id, user_id, title, status, completed_at, archived_at, created_at, updated_at) "
                  "VALUES (?, 'local-default', ?, 'done', ?, ?, ?, ?)", ("ba%d" % i, "旧待办%d" % i, at, at, at, at))
        c.execute("INSERT INTO Event (id, user_id, title, event_type, start_at, archived_at, created_at, updated_at) "
                  "VALUES (?, 'local-default', ?, 'meeting', '2025-01-01T00:00:00.000Z', ?, ?, ?)",
                  ("be%d" % i, "旧会%d" % i, at, at, at))
        c.execute("INSERT INTO Project (id, user_id, title, template, stage, archived_at, created_at, updated_at) "
                  "VALUES (?, 'local-default', ?, 'general', '已完成', ?, ?, ?)", ("bp%d" % i, "旧项目%d" % i, at, at, at))
    db.commit()
    db.close()


def main():
    work = tempfile.mkdtemp(prefix="tandrel-bench-records.")
    xvfb = None
    try:
        home = os.path.join(work, "seed")
        seed(home)
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1400x900x24", "-nolisten", "tcp"],
                                pass_fds=[w], stderr=subprocess.DEVNULL)
        os.close(w)
        os.environ["DISPLAY"] = ":" + os.read(r, 16).decode().strip()
        os.environ["NO_AT_BRIDGE"] = "1"
        checks, service = Checks(), FakeService()
        os.environ["TANDREL_SERVER_URL"] = service.url
        harness = Harness(work, BIN, checks, service)
        tags_ms, archive_ms = [], []
        for run in range(RUNS):
            copy = os.path.join(work, "run%d" % run)
            shutil.copytree(home, copy)
            s = harness.start(home=copy)
            s.go("/today")
            time.sleep(1.0)
            t0 = time.time()
            s.go("/tags")
            done = wait_for(lambda: s.js("const r = [...document.querySelectorAll('.stat-row')].find(x => "
                                         "x.textContent.startsWith('已使用'));"
                                         "return !!r && !r.textContent.includes('…')"), 60, 0.02)
            if done:
                tags_ms.append((time.time() - t0) * 1000)
            used = s.js("return [...document.querySelectorAll('.stat-row')].map(x => x.textContent).join(' | ')")
            t0 = time.time()
            s.go("/archive")
            drawn = wait_for(lambda: s.js("return document.querySelectorAll('.archive-row').length") == 1500, 60, 0.02)
            if drawn:
                archive_ms.append((time.time() - t0) * 1000)
            print("run %d: tags %s ms (%s), archive %s ms" % (
                run + 1, "%.0f" % tags_ms[-1] if done else "timeout", used,
                "%.0f" % archive_ms[-1] if drawn else "timeout"), flush=True)
            # One instance per session bus: the program must end before the next run.
            activate_action("quit")
            wait_for(lambda: os.path.exists(os.path.join(s.work, "status")), 15)
            s.end()
        med = lambda xs: sorted(xs)[len(xs) // 2] if xs else float("nan")
        print("tag statistics over 20,000 contacts: median %.0f ms, max %.0f ms" % (med(tags_ms), max(tags_ms or [0])))
        print("archive page with 3 x 500 rows: median %.0f ms, max %.0f ms" % (med(archive_ms), max(archive_ms or [0])))
        harness.stop()
        service.stop()
    finally:
        if xvfb:
            xvfb.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
