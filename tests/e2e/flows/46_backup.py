"""Backup card: a small backup imported through the open dialog, read by
the backend from the path it names (the existing "朋友" tag reused, a past event restored with its lead but
nothing to ring, the backend's own reminders skipped), the warning of a
second import, the export written where the scripted save dialog says
(whole, mode 0600); a download started by the page is cancelled by the
shell; and a second program on a data folder whose last import was cut
short says so once in a toast and on the backup card."""
import json, os, stat, subprocess, time

from harness import OwnProgram, wait_for

MARK = "E2E备份"
EXPORTED_AT = "2026-11-30T08:00:00.000Z"


def backup_file(path):
    data = {
        "exportedAt": EXPORTED_AT,
        "counts": {},
        "settings": {"e2e_backup_probe": "on"},
        "tags": [{"id": "old-t1", "name": "朋友"}, {"id": "old-t2", "name": MARK + "标签"}],
        "contacts": [
            {"id": "old-c1", "nickname": MARK + "甲", "company": "远山", "tags": [{"id": "old-t1", "name": "朋友"}],
             "keep_in_touch_cadence_days": 14},
            # The older layout of a contact's tags.
            {"id": "old-c2", "nickname": MARK + "乙", "tags": [{"tag": {"id": "old-t2", "name": MARK + "标签"}}]},
        ],
        "events": [
            {"id": "old-e1", "title": MARK + "过去的日程", "type": "会议", "start_at": "2020-03-01T02:00:00.000Z",
             "reminder_lead_minutes": 30, "contact_nickname": MARK + "甲"},
            {"id": "old-e2", "title": MARK + "将来的日程", "type": "会议", "start_at": "2099-03-01T02:00:00+08:00",
             "reminder_lead_minutes": 30},
        ],
        "interactions": [
            {"id": "old-i1", "occurred_at": "2026-10-01T12:00:00.000Z", "summary": MARK + "喝咖啡",
             "contact_nickname": MARK + "甲"},
        ],
        "actions": [{"id": "old-a1", "title": MARK + "待办", "status": "inbox", "contact_nickname": MARK + "乙"}],
        "reminders": [
            {"id": "old-r1", "trigger_at": "2099-01-01T00:00:00.000Z", "kind": "time", "contact_nickname": MARK + "甲"},
            {"id": "auto-rem-old-e2", "trigger_at": "2099-03-01T01:30:00.000Z", "kind": "time"},
        ],
    }
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False, indent=2)


def wait_alert(s, seconds=30.0):
    return wait_for(lambda: s.alert_text(), seconds)


def import_through_dialog(s, path):
    """导入备份 with the open dialog answering `path`."""
    s.set_dialog_answer(path)
    s.click(s.find_role("button", "导入备份", 10))


def run(t):
    s, check, info = t.s, t.check, t.info
    s.nav("设置")
    check(s.wait_text("💾 备份 / 恢复", 15), "the settings page shows the backup card")
    check(s.wait_text("头像图片不在其中，换电脑时请整个复制数据文件夹。", 5), "the card says what a backup leaves out")

    tags_before = s.invoke("list_tags", {"user_id": "local-default"}).get("ok") or []
    friends_before = [x for x in tags_before if x.get("name") == "朋友"]
    check(len(friends_before) == 1, "the seeded tag 朋友 exists once before the import", len(friends_before))

    src = os.path.join(t.work, "e2e-backup.json")
    backup_file(src)
    import_through_dialog(s, src)
    question = wait_alert(s, 15)
    check(question == "将导入 2 个联系人, 2 个标签, 2 个日程, 1 条互动, 1 个待办, 1 个提醒, 1 项设置。是否继续？",
          "the confirmation counts the records, leaving out the backend's own reminder", question)
    s.accept_alert()
    done = wait_alert(s, 60)
    check(done == "导入完成：成功 10 条记录。其中 1 条本机已有且保持不变。已跳过 1 条自动生成的提醒。",
          "the import reports its success", done)
    s.accept_alert()

    tags = s.invoke("list_tags", {"user_id": "local-default"}).get("ok") or []
    friends = [x for x in tags if x.get("name") == "朋友"]
    check(len(friends) == 1, "the import reuses 朋友 instead of making a second one", len(friends))
    check(len([x for x in tags if x.get("name") == MARK + "标签"]) == 1, "a missing tag is made once")
    page = s.invoke("list_contacts", {"p": {"user_id": "local-default", "search": MARK, "limit": 50}}).get("ok") or {}
    # The command answers [rows, has_more].
    contacts = page[0] if isinstance(page, list) and page and isinstance(page[0], list) else []
    by_nick = {c.get("nickname"): c for c in contacts or []}
    first = by_nick.get(MARK + "甲") or {}
    first_tags = [x.get("id") for x in first.get("tags") or []]
    check(friends and first_tags == [friends[0]["id"]], "the contact carries the existing 朋友", first_tags)
    check(first.get("keep_in_touch_cadence_days") == 14, "the contact keeps its cadence",
          first.get("keep_in_touch_cadence_days"))
    second_tags = [x.get("name") for x in (by_nick.get(MARK + "乙") or {}).get("tags") or []]
    check(second_tags == [MARK + "标签"], "a tag in the older layout is found by name", second_tags)

    events = s.invoke("list_events", {"user_id": "local-default", "limit": 1000, "archived": "all"}).get("ok") or []
    past = [e for e in events if e.get("title") == MARK + "过去的日程"]
    future = [e for e in events if e.get("title") == MARK + "将来的日程"]
    check(len(past) == 1 and past[0].get("reminder_lead_minutes") == 30,
          "the past event is restored with its lead", past)
    if len(past) == 1:
        rings = s.invoke("list_reminders", {"user_id": "local-default", "event_id": past[0]["id"],
                                            "limit": 10}).get("ok") or []
        check(all(r.get("dispatched") for r in rings), "the past event's reminder is history, nothing to ring", rings)
    check(len(past) == 1 and past[0].get("contact_id") == first.get("id"), "the event is linked by nickname")
    check(len(future) == 1 and future[0].get("reminder_lead_minutes") == 30
          and future[0].get("start_at") == "2099-03-01T02:00:00+08:00",
          "the future event keeps its lead and its time as the file wrote it", future)

    # The same file again: the question says nothing will double; declining imports nothing.
    def sizes():
        counts = {}
        for name, args in (("list_tags", {}), ("list_events", {"limit": 1000, "archived": "all"}),
                           ("list_interactions", {"limit": 1000}), ("list_actions", {"archived": "all"}),
                           ("list_reminders", {"limit": 1000})):
            counts[name] = len(s.invoke(name, dict(args, user_id="local-default")).get("ok") or [])
        listed = s.invoke("list_contacts", {"p": {"user_id": "local-default", "limit": 200}}).get("ok") or [[]]
        counts["list_contacts"] = len(listed[0])
        return counts

    before_again = sizes()
    import_through_dialog(s, src)
    again = wait_alert(s, 15) or ""
    check("⚠️ 这份备份已于 " in again and again.endswith("导入过；本机已有的记录保持不变，不会重复创建。"),
          "a second import of the same backup says it doubles nothing", again)
    s.dismiss_alert()
    time.sleep(0.5)
    check(sizes() == before_again, "declining the second import creates nothing")
    # Accepted, it finds every record here already: no list grows.
    import_through_dialog(s, src)
    wait_alert(s, 15)
    s.accept_alert()
    redone = wait_alert(s, 60) or ""
    check(redone == "导入完成：成功 10 条记录。其中 10 条本机已有且保持不变。已跳过 1 条自动生成的提醒。",
          "the second import finds every record here", redone)
    s.accept_alert()
    check(sizes() == before_again, "the second import makes nothing twice", sizes())

    s.set_dialog_answer(None)
    check(not s.find_all("input[type=file]"),
          "inside the program the card has no file chooser of its own")

    # Export where the scripted save dialog answers.
    out = os.path.join(t.work, "e2e-export.json")
    if os.path.exists(out):
        os.remove(out)
    s.set_dialog_answer(out)
    try:
        export = s.find_role("button", "导出全部数据", 5)
        s.click(export)
        said = wait_alert(s, 60)
        check(said == "已导出到：" + out, "the export says where it wrote", said)
        if said:
            s.accept_alert()
    finally:
        s.set_dialog_answer(None)
    check(os.path.exists(out), "the export file exists")
    if os.path.exists(out):
        mode = stat.S_IMODE(os.stat(out).st_mode)
        check(mode == 0o600, "the export file is private (0600)", oct(mode))
        with open(out, encoding="utf-8") as f:
            raw = f.read()
        payload = json.loads(raw)
        check(raw.startswith('{\n  "exportedAt": "'), "the file is indented by two spaces")
        nicks = {c.get("nickname") for c in payload.get("contacts", [])}
        check({MARK + "甲", MARK + "乙"} <= nicks, "the export holds the imported contacts")
        check(all(payload["counts"].get(k) == len(payload.get(k, [])) for k in
                  ("contacts", "tags", "events", "interactions", "actions", "reminders")),
              "the counts match the lists", payload.get("counts"))
        check(payload.get("settings", {}).get("e2e_backup_probe") == "on", "the export holds the settings")
        info("export: %d bytes, %d contacts" % (len(raw.encode("utf-8")), len(payload.get("contacts", []))))

    # A download the page starts (a link with "download") never reaches the disk.
    log = os.path.join(s.work, "stderr.log")
    before = open(log, errors="replace").read().count("download refused") if os.path.exists(log) else 0
    s.js("const a = document.createElement('a');"
         "a.href = URL.createObjectURL(new Blob(['probe'], {type: 'text/plain'}));"
         "a.download = 'tandrel-e2e-download-probe.txt'; document.body.appendChild(a); a.click(); a.remove();")
    refused = wait_for(lambda: open(log, errors="replace").read().count("download refused") > before, 10)
    check(refused, "the shell cancels a download the page starts")
    places = [os.path.join(os.path.expanduser("~"), d, "tandrel-e2e-download-probe.txt") for d in ("Downloads", "")]
    check(not any(os.path.exists(p) for p in places), "no downloaded file appears")
    check(s.wait_text("💾 备份 / 恢复", 5), "the page stays where it was")
    s.screenshot("backup.png")

    cut_short(t)

    # The key page inside the shell, by the settings page's "API 密钥": only
    # its note (keys live on the service).
    s.nav("设置")
    s.click_link("/settings/api-keys", "API 密钥")
    check(s.wait_text("API 密钥仅在 Web 版管理 — 桌面端直接使用登录会话。", 15), "the key page shows its desktop note")
    check("加载失败" not in (s.body_text() or ""), "the refused key list is not shown as a failure")
    s.screenshot("api-keys.png")
    s.nav("设置")


CUT_SHORT = "上次导入未完成：已导入 200/454 条"


def cut_short(t):
    """A data folder whose last import stopped part-way, as a kill leaves it:
    the program started on it says so once in a toast, and the backup card
    says it while it stands."""
    work = os.path.join(t.work, "backup-cut")
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    record = json.dumps({"exportedAt": EXPORTED_AT, "importedAt": "2026-12-14T01:02:03.000Z", "done": 200,
                         "total": 454})
    line = "upsert_setting " + json.dumps({"user_id": "local-default", "key": "backup_last_import",
                                           "value": record}, ensure_ascii=False) + "\n"
    made = subprocess.run([os.path.join(os.path.dirname(t.binary), "tandrel-invoke")], input=line.encode(),
                          env=dict(os.environ, XDG_DATA_HOME=home), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=60)
    t.check(b'"ok"' in made.stdout, "a cut-short import's record is left in a data folder", made.stdout[-300:])

    with OwnProgram(t, work, {"TANDREL_SERVER_URL": t.service.url}) as own:
        s2 = own.start()
        t.check(s2 is not None, "a program starts on the data folder of the cut-short import")
        if s2 is None:
            return
        toast = wait_for(lambda: s2.find_role("status", CUT_SHORT, seconds=0.5), 20)
        t.check(toast is not None, "the start says the last import was cut short, in a toast")
        s2.screenshot("backup-cut-short-toast.png")
        settings = s2.find_by_text("设置", "span", 10)
        t.check(settings is not None, "the menu offers 设置")
        if settings is not None:
            s2.click(settings)
        t.check(wait_for(lambda: (s2.url() or "").endswith("/settings"), 10), "设置 opens the settings page", s2.url())
        t.check(s2.wait_text("⚠️ " + CUT_SHORT, 20), "the backup card says it too", (s2.body_text() or "")[-300:])
        s2.screenshot("backup-cut-short.png")
        t.check(own.quit(), "the second program accepts quit")
