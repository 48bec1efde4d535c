#!/usr/bin/env python3
"""Times the quick-capture panel's first proposal as a person meets it, in
the real program's backend through the headless driver, against a large
address book that has been used before: the program started again on an
existing folder, the panel opened (its own first command), a line typed and
the panel's pause gone by; then the first proposal after a contact added
through the new-contact form.

    python3 bench/quick_first_preview.py [INVOKE] [CONTACTS] [RUNS] [PAUSE]

INVOKE defaults to build-release/tandrel-invoke, CONTACTS to 50000, RUNS
to 5, PAUSE (seconds from the end of the start-up to the first proposal:
the window showing, the panel opened, a line typed) to 1.0.  The folder is made once:
the driver makes the schema, the contacts go in with one transaction, and
the program is started on it once and closed, so that every run is a later
start of a folder the program already knows.  Each run starts the driver
(with --background, as the program runs) on a copy of that folder whose
files were first put out of the page cache, as after the machine did other
things; "warm" runs start it at once again on the same copy.  SEED=DIR
keeps the folder in DIR: made there when DIR is empty, reused otherwise.

Per run it prints, in ms: the start-up (until the first command answers),
the panel's first command ("list_contacts"), the first proposal, a second
one (the book kept), the form's "create_contact" and the first proposal
after it.  Then each figure's median; the target for both first proposals
is 250 ms (the panel's own pause)."""

import json
import os
import random
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
USER = "local-default"
FAMILY = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟"
GIVEN = "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉萍红娥玲芬燕彬鹏辉建国庆文斌宇浩凯健俊帆帅旭宁晨欣怡佳琪雪梅"
LINES = ["明天下午3点和彭静开会", "周五晚上七点半和老王聚餐", "下周三上午10点给张伟打电话", "call Alice tomorrow at 3pm"]
TARGET_MS = 250
# Never a real address: the installation ping of --background goes nowhere.
ENV = {"TANDREL_SERVER_URL": "http://127.0.0.1:9"}


class Driver:
    def __init__(self, invoke, home, args=()):
        env = dict(os.environ, XDG_DATA_HOME=home, **ENV)
        self.started = time.perf_counter()
        self.p = subprocess.Popen([invoke, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env)

    def call(self, name, args):
        """The answer and the milliseconds from sending the line to reading it."""
        t0 = time.perf_counter()
        self.p.stdin.write((name + " " + json.dumps(args, ensure_ascii=False) + "\n").encode())
        self.p.stdin.flush()
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("the driver ended")
            answer = json.loads(line)
            if "ok" in answer or "err" in answer:
                return answer, (time.perf_counter() - t0) * 1000

    def ok(self, name, args):
        answer, ms = self.call(name, args)
        if "ok" not in answer:
            raise RuntimeError("%s: %s" % (name, answer))
        return answer["ok"], ms

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=120)


def seed(home, invoke, n):
    """A folder with n contacts that the program has already been started on once."""
    subprocess.run([invoke], input=b"", env=dict(os.environ, XDG_DATA_HOME=home, **ENV), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    path = os.path.join(home, "com.tandrel.desktop", "dev.db")
    rng = random.Random(52)  # fixed: the same book on every run
    db = sqlite3.connect(path)
    with db:
        rows = []
        for i in range(n):
            nickname = rng.choice(FAMILY) + "".join(rng.choice(GIVEN) for _ in range(rng.randint(1, 2)))
            phone = "139%08d" % rng.randrange(10 ** 8) if rng.random() < 0.7 else None
            created = "2025-%02d-%02dT00:00:%02d.%03dZ" % (1 + i % 12, 1 + i % 28, i % 60, i % 1000)
            rows.append(("bench-%06d" % i, USER, nickname, None, phone, "medium", created, created))
        db.executemany("INSERT INTO Contact (id, user_id, nickname, name, phone, importance, created_at, updated_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)", rows)
    db.close()
    # The first start on the new rows does its one-time work (keeping every contact in touch, ...).
    d = Driver(invoke, home)
    d.ok("list_tags", {"user_id": USER})
    d.ok("quick_parse", {"user_id": USER, "text": LINES[0]})
    d.close()


def out_of_page_cache(home):
    """Writes the folder's files out and drops them from the page cache."""
    os.sync()
    folder = os.path.join(home, "com.tandrel.desktop")
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            fd = os.open(path, os.O_RDONLY)
            try:
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            finally:
                os.close(fd)


def one_run(invoke, home, run, pause, tag):
    """The figures of one start on `home` (`tag` names the contact it adds)."""
    d = Driver(invoke, home, ["--background"])
    figures = {}
    try:
        # A first command that waits for nothing: the start-up is over once it answers.
        _, ms = d.ok("list_tags", {"user_id": USER})
        figures["start-up"] = (time.perf_counter() - d.started) * 1000
        time.sleep(pause)
        # The panel's own first command, then the line after its pause.
        _, figures["panel's contact list"] = d.ok("list_contacts", {"p": {"user_id": USER}})
        _, figures["first proposal"] = d.ok("quick_parse", {"user_id": USER, "text": LINES[run % len(LINES)]})
        _, figures["second proposal"] = d.ok("quick_parse", {"user_id": USER, "text": LINES[(run + 1) % len(LINES)]})
        # The new-contact form's save, then the panel again.
        made, figures["form's create_contact"] = d.ok("create_contact", {"input": {
            "user_id": USER, "nickname": "新朋友" + tag, "company": "新公司", "importance": "medium"}})
        d.ok("get_contact", {"id": made["id"]})
        answer, figures["first proposal after the add"] = d.ok(
            "quick_parse", {"user_id": USER, "text": "明天下午3点和新朋友%s开会" % tag})
        if answer.get("contact_id") != made["id"]:
            raise RuntimeError("the proposal after the add does not name the new contact: %s" % answer)
    finally:
        d.close()
    return figures


def main():
    invoke = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-release", "tandrel-invoke")
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    pause = float(sys.argv[4]) if len(sys.argv) > 4 else 1.0
    work = tempfile.mkdtemp(prefix="tandrel-bench-quick.")
    try:
        seed_dir = os.environ.get("SEED") or os.path.join(work, "seed")
        if os.path.isdir(os.path.join(seed_dir, "com.tandrel.desktop")):
            print("reusing the folder in %s" % seed_dir, flush=True)
        else:
            seed(seed_dir, invoke, n)
        results = {"cold": [], "warm": []}
        for run in range(runs):
            home = os.path.join(work, "run%d" % run)
            shutil.copytree(seed_dir, home)
            out_of_page_cache(home)
            for key in ("cold", "warm"):
                figures = one_run(invoke, home, run, pause, "%d%s" % (run, key))
                results[key].append(figures)
                print("run %d, %s: %s" % (run + 1, key, ", ".join("%s %.0f" % kv for kv in figures.items())),
                      flush=True)
            shutil.rmtree(home, ignore_errors=True)
        print("quick_parse with %d contacts, a later start, the line %.1f s after the start-up; %s:" % (n, pause, invoke))
        for key, rows in results.items():
            print("  page cache %s:" % key)
            for name in rows[0]:
                values = [r[name] for r in rows]
                mark = ""
                if name.startswith("first proposal"):
                    mark = "  (target %d ms: %s)" % (TARGET_MS, "met" if max(values) < TARGET_MS else "missed")
                print("    %-30s median %7.1f ms  max %7.1f ms%s   runs %s" % (
                    name, statistics.median(values), max(values), mark, " ".join("%.0f" % v for v in values)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
