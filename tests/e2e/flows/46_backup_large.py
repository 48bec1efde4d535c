"""Every backup the program writes, it restores: a data folder whose export
is over 60 MB (years of contacts, interactions, events, actions and long
notes) exported through the settings page, then restored through the
page into an empty data folder, the file read by the backend from the path
the open dialog names while the card shows how far it came.  The restored
folder holds every record the first one held."""
import contextlib, json, os, random, sqlite3, subprocess, time

from harness import OwnProgram, wait_for

NOTES, NOTE_CHARS = 15, 1_500_000
TABLES = ["Contact", "Tag", "ContactTag", "Event", "Interaction", "Action", "Reminder", "Note"]


def write_source(path):
    """A backup of a large, busy folder (about 60 MB, most of it in long notes), made quickly."""
    rnd = random.Random(7)
    nick = lambda i: "联系人%04d" % i
    lines = ["第%d段：今天和客户讨论了下季度的合作安排，记录要点如下。" % i for i in range(200)]

    def body(k):
        out, size = [], 0
        while size < NOTE_CHARS:
            line = lines[rnd.randrange(len(lines))] + " 纪要%d\n" % k
            out.append(line)
            size += len(line)
        return "".join(out)

    contacts = 1500
    data = {
        "exportedAt": "2026-12-01T00:00:00.000Z", "settings": {"e2e_large": "on"},
        "tags": [{"id": "t%d" % i, "name": "标签%02d" % i} for i in range(30)],
        "contacts": [{"id": "c%d" % i, "nickname": nick(i), "company": "公司%d" % (i % 97), "title": "经理",
                      "phone": "1380000%04d" % i, "tags": [{"id": "t%d" % (i % 30), "name": "标签%02d" % (i % 30)}]}
                     for i in range(contacts)],
        "events": [{"id": "e%d" % i, "title": "会面 %d" % i, "type": "meeting",
                    "start_at": "2025-%02d-%02dT02:00:00.000Z" % (1 + i % 12, 1 + i % 28),
                    "contact_id": "c%d" % (i % contacts), "contact_nickname": nick(i % contacts)} for i in range(1500)],
        "interactions": [{"id": "i%d" % i, "occurred_at": "2025-%02d-%02dT%02d:00:00.000Z" % (1 + i % 12, 1 + i % 28, i % 24),
                          "summary": "聊了项目进展和下一步计划，约好下周再见面细谈 %d" % i, "channel": "call",
                          "contact_id": "c%d" % (i % contacts), "contact_nickname": nick(i % contacts)}
                         for i in range(8000)],
        "actions": [{"id": "a%d" % i, "title": "跟进报价 %d" % i, "status": "open", "priority": i % 3,
                     "contact_id": "c%d" % (i % contacts), "contact_nickname": nick(i % contacts)} for i in range(2000)],
        "reminders": [{"id": "r%d" % i, "trigger_at": "2027-06-%02dT01:00:00.000Z" % (1 + i % 28), "kind": "time",
                       "contact_id": "c%d" % i, "contact_nickname": nick(i)} for i in range(500)],
        "notes": [{"id": "n%d" % k, "title": "会议纪要 %d" % k, "body": body(k)} for k in range(NOTES)],
    }
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False)


def rows(home):
    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(home, "com.tandrel.desktop", "dev.db"), uri=True)
    try:
        return {t: db.execute('SELECT COUNT(*) FROM "%s" WHERE deleted_at IS NULL' % t).fetchone()[0] for t in TABLES}
    finally:
        db.close()


@contextlib.contextmanager
def settings_page(t, folder, what):
    """A program of its own on FOLDER/home, showing the settings page; the
    session, or None when it did not start (the check having failed)."""
    with OwnProgram(t, folder) as own:
        s = own.start()
        t.check(s is not None, "a program starts on " + what)
        if s is not None:
            s.nav("设置")
            t.check(s.wait_text("💾 备份 / 恢复", 20), "the settings page shows the backup card")
        yield s
        if s is not None:
            t.check(own.quit(), "the program accepts quit")


def press_with_dialog(s, button, path):
    """Presses BUTTON with the file dialogs answering PATH; when it was pressed."""
    s.set_dialog_answer(path)
    s.click(s.find_role("button", button, 10))
    return time.time()


def run(t):
    check, info = t.check, t.info
    work = os.path.join(t.work, "backup-large")
    os.makedirs(work, exist_ok=True)
    source = os.path.join(work, "source.json")
    started = time.time()
    write_source(source)

    # The source folder: filled by the driver, one session holding the file between its two commands.
    src_home = os.path.join(work, "from", "home")
    os.makedirs(src_home, exist_ok=True)
    driver = subprocess.Popen([os.path.join(os.path.dirname(t.binary), "tandrel-invoke")], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              env=dict(os.environ, XDG_DATA_HOME=src_home))
    driver.stdin.write(('open_backup_file %s\n' % json.dumps({"user_id": "local-default", "path": source})).encode())
    driver.stdin.flush()
    opened = {}
    for line in driver.stdout:
        answer = json.loads(line)
        if "event" not in answer:
            opened = answer.get("ok") or {}
            break
    driver.stdin.write(('run_backup_import %s\n' % json.dumps({"import_id": opened.get("import_id")})).encode())
    driver.stdin.close()
    driver.wait(timeout=600)
    before = rows(src_home)
    info("source folder filled in %.1f s: %s" % (time.time() - started, before))
    check(before["Note"] == NOTES and before["Interaction"] == 8000, "the source folder holds the records", before)

    # Export through the page.
    out = os.path.join(work, "tandrel-export-large.json")
    with settings_page(t, os.path.join(work, "from"), "the large folder") as s:
        if s is None:
            return
        t0 = press_with_dialog(s, "导出全部数据", out)
        said = wait_for(lambda: s.alert_text(), 300)
        check(said == "已导出到：" + out, "the export says where it wrote", said)
        if said:
            s.accept_alert()
        size = os.path.getsize(out) if os.path.exists(out) else 0
        info("export through the page: %.1f s, %d bytes" % (time.time() - t0, size))
        check(size > 60 * 1024 * 1024, "the export is over 60 MB", size)

    # Restore through the page into an empty folder.
    with settings_page(t, os.path.join(work, "into"), "an empty folder") as s:
        if s is None:
            return
        t0 = press_with_dialog(s, "导入备份", out)
        # The backend reads the file: the card says how far it came, the window answers meanwhile.
        shown = wait_for(lambda: (s.js("return document.querySelector('[role=status]')?.textContent || ''") or "")
                         .startswith(("读取文件", "解析文件")), 60, 0.05)
        check(shown, "the card shows the reading of the file")
        s.js("document.querySelector('[role=status]')?.scrollIntoView({block: 'center'})")
        s.screenshot("backup-large-reading.png")
        question = wait_for(lambda: s.alert_text(), 300)
        check((question or "").startswith("将导入 1500 个联系人, %d 个标签, 1500 个日程, 8000 条互动, 2000 个待办, 500 个提醒, "
                                          % before["Tag"]) and ", %d 篇笔记。" % NOTES in (question or ""),
              "the question counts the file's records", question)
        s.accept_alert()
        progressed = wait_for(lambda: (s.js("return document.querySelector('[role=status]')?.textContent || ''") or "")
                              .startswith(("联系人", "互动", "待办", "日程", "笔记")), 120, 0.1)
        check(progressed, "the card shows the records' progress")
        done = wait_for(lambda: s.alert_text(), 900)
        info("restore through the page: %.1f s: %s" % (time.time() - t0, done))
        check((done or "").startswith("导入完成：成功 ") and "失败" not in (done or ""), "the restore reports success", done)
        if done:
            s.accept_alert()
        s.set_dialog_answer(None)
        s.screenshot("backup-large-restored.png")
    after = rows(os.path.join(work, "into", "home"))
    check(after == before, "the restored folder holds every record of the first", {"before": before, "after": after})
    info("whole flow: %.1f s" % (time.time() - started))
