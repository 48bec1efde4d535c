#!/usr/bin/env python3
"""Times the quick-capture panel's first proposal in the real program's
backend, through the headless driver, against a large address book: the
first "quick_parse" after a start (right away, and after the pause a person
takes to open the panel and type), and the first after a contact changed.

    python3 bench/quick_first_preview.py [INVOKE] [CONTACTS] [RUNS]

INVOKE defaults to build-release/tandrel-invoke, CONTACTS to 50000, RUNS
to 5.  The contacts are written once into a fresh data folder (the driver
makes the schema; the rows go in with one transaction) and each run starts
the driver on it anew.  Prints each figure per run and its median; the
target is 250 ms (the panel's own pause)."""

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


def seed(home, invoke, n):
    env = dict(os.environ, XDG_DATA_HOME=home)
    subprocess.run([invoke], input=b"", env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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


class Driver:
    def __init__(self, invoke, home):
        env = dict(os.environ, XDG_DATA_HOME=home)
        self.p = subprocess.Popen([invoke], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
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

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=60)


def parse(driver, k):
    answer, ms = driver.call("quick_parse", {"user_id": USER, "text": LINES[k % len(LINES)]})
    if "ok" not in answer:
        raise RuntimeError(answer)
    return ms


def main():
    invoke = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-release", "tandrel-invoke")
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    work = tempfile.mkdtemp(prefix="tandrel-bench-quick.")
    try:
        seed(os.path.join(work, "seed"), invoke, n)
        figures = {"start, right away": [], "start, after 1.5 s": [], "after a change": [], "kept": []}
        for run in range(runs):
            for pause, key in ((0.0, "start, right away"), (1.5, "start, after 1.5 s")):
                home = os.path.join(work, "run%d-%d" % (run, int(pause * 10)))
                shutil.copytree(os.path.join(work, "seed"), home)
                d = Driver(invoke, home)
                # A first command that waits for nothing: the start-up is over once it answers.
                d.call("list_tags", {"user_id": USER})
                time.sleep(pause)
                figures[key].append(parse(d, run))
                if pause > 0:
                    figures["kept"].append(parse(d, run + 1))
                    answer, _ = d.call("update_contact", {"input": {"id": "bench-%06d" % run,
                                                                    "nickname": "改名%d" % run}})
                    if "ok" not in answer:
                        raise RuntimeError(answer)
                    figures["after a change"].append(parse(d, run + 2))
                d.close()
        print("quick_parse with %d contacts, %s:" % (n, invoke))
        for key, values in figures.items():
            print("  %-20s median %7.1f ms   runs %s" % (key, statistics.median(values),
                                                       " ".join("%.1f" % v for v in values)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
