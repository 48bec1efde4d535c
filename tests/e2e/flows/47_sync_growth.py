"""A service cannot fill the disk: one that ends every pass with fresh rows
grows the data file pass after pass; once the day's pulls grew it past its
bound, 立即同步 says why in words, the program asks the service for nothing
more and the file stops growing."""
import json
import os
import sqlite3
import time

from harness import linked_program, wait_for

GROWTH_TEXT = ("云端一天之内发来的更改已使数据文件增长超过 2 GB，已停止同步以免占满磁盘。"
               "请检查云端服务，然后断开连接并重新登录。")
ROWS = 100


def note_row(revision):
    row_id = "e2e-growth-%d" % revision
    data = {"id": row_id, "title": "无尽的笔记 %d" % revision, "body": "新" * 2000,
            "created_at": "2026-12-01T08:00:00.000Z", "updated_at": "2026-12-01T08:00:00.000Z"}
    return {"kind": "note", "op": "INSERT", "row_id": row_id, "revision": revision, "data": data}


def dev_db(home):
    return os.path.join(home, "com.tandrel.desktop", "dev.db")


def run(t):
    check, svc = t.check, t.service

    # Every pass ends, each time with a page of rows never seen before.
    def pull(entry):
        since = json.loads(entry["body"] or b"{}").get("since_revision", 0)
        rows = [note_row(since + i) for i in range(1, ROWS + 1)]
        return 200, "application/json", {"rows": rows, "has_more": False, "latest_revision": since + ROWS}

    def near_the_bound(home):
        # The day's pulls so far, as the program keeps them: 100 KB short of
        # the bound, which the next page's rows pass.
        db = sqlite3.connect(dev_db(home))
        try:
            now = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())
            db.execute("INSERT OR REPLACE INTO SyncState (key, value) VALUES ('pull_growth', ?)",
                       ("%s %d" % (now, (2 << 30) - 100 * 1024),))
            db.commit()
        finally:
            db.close()

    with linked_program(t, "sync-growth", pull, signed_in=near_the_bound) as (own, s):
        if s is None:
            return
        s.nav("设置")
        check(s.wait_text("● 已连接", 15), "the cloud card says the account is linked")
        s.press("🔄 立即同步")
        check(s.wait_text("同步失败：" + GROWTH_TEXT, 60), "the card says in words why the sync stopped",
              (s.body_text() or "")[-400:])
        s.screenshot("sync-growth.png")
        check(wait_for(lambda: s.find_role("button", "🔄 立即同步", 0.5), 30), "立即同步 can be pressed again")
        pulls = len(svc.requests_to("/api/sync/pull"))
        size = os.path.getsize(dev_db(own.home))
        s.press("🔄 立即同步")
        time.sleep(3)
        check(s.wait_text("同步失败：" + GROWTH_TEXT, 30), "a later sync says the same")
        check(len(svc.requests_to("/api/sync/pull")) == pulls, "a later sync asks the service for nothing",
              len(svc.requests_to("/api/sync/pull")) - pulls)
        check(os.path.getsize(dev_db(own.home)) <= size, "the data file grows no more")
        check(own.quit(), "the program accepts quit")
