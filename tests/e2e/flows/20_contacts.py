"""Contacts and the Today page through the interface: the empty list, a new
contact with a new tag, a GBK CSV imported through the file input, an
importance changed in the list row, an edit that empties a field, an
action due within the hour ticked done on Today, and later pages of the
list shown while scrolling."""
import datetime, os
from harness import wait_for

GBK_CSV = "昵称,姓名,公司,电话\n张三E2E,张三丰,武当,13800000001\n李四E2E,,少林,13800000002\n".encode("gbk")


def run(t):
    s, check = t.s, t.check
    js, invoke = s.js, s.invoke
    user_id = invoke("get_local_user")["ok"]["id"]

    def contacts(search):
        r = invoke("list_contacts", {"p": {"user_id": user_id, "search": search, "limit": 50, "cursor": None}})
        return r.get("ok", [[]])[0]

    def wait_alert(seconds=15):
        return wait_for(lambda: s.alert_text(), seconds)

    # --- the list, empty or not -----------------------------------------
    s.nav("联系人")
    check(wait_for(lambda: "联系人" in (s.body_text() or "")), "the contacts list shows")
    existing = contacts(None)
    if not existing:
        check(s.wait_text("还没有联系人"), "an empty list shows its empty state")
    else:
        t.info("the data folder already has %d contacts; empty state not checked" % len(existing))
    s.screenshot("contacts-list-before.png")

    # --- a new contact with a new tag ------------------------------------
    s.click(s.find_role("link", "+ 新建联系人"))
    nickname = s.find_role("textbox", "昵称 *")
    check(nickname is not None, "the new-contact form shows")
    s.type(nickname, "E2E联系人乙")
    s.type(s.find_role("textbox", "公司"), "  乙公司  ")
    tag_box = s.find_role("textbox", "搜索或新建标签")
    s.type(tag_box, "E2E标签")
    s.click(s.find_role("button", "+新建「E2E标签」") or s.find_by_text("+新建「E2E标签」"))
    check(s.find_role("button", "移除标签 E2E标签"), "the new tag is made and chosen")
    s.screenshot("contact-new.png")
    s.click(s.find_role("button", "保存"))
    made = wait_for(lambda: [c for c in contacts("E2E联系人乙")], 10)
    check(made and made[0]["company"] == "乙公司" and [tg["name"] for tg in made[0]["tags"]] == ["E2E标签"],
          "the contact is stored trimmed, with its new tag", made)
    check(wait_for(lambda: "/contacts/" in (s.url() or "")), "saving leads to the new contact's address", s.url())

    # --- a GBK CSV through the file input --------------------------------
    s.nav("联系人")
    s.find_role("button", "导入 CSV / vCard")
    path = os.path.join(s.work, "通讯录.csv")
    with open(path, "wb") as f:
        f.write(GBK_CSV)
    file_input = s.find("input[type=file]")
    s.req("POST", "/element/%s/value" % s.eid(file_input), {"text": path})
    asked = wait_alert()
    check(asked == "将导入 2 个联系人，是否继续？", "the import asks before creating", asked)
    s.accept_alert()
    done = wait_alert(30)
    check(done == "导入完成：成功 2 个联系人。", "the import reports both created", done)
    s.accept_alert()
    zhang = contacts("张三E2E")
    check(len(zhang) == 1 and zhang[0]["name"] == "张三丰" and zhang[0]["company"] == "武当"
          and zhang[0]["phone"] == "13800000001", "the GBK file's fields arrive decoded", zhang)
    check(s.wait_text("张三E2E"), "the list shows the imported contacts")
    s.screenshot("contacts-list-imported.png")

    # --- importance changed in the row -----------------------------------
    if zhang:
        cid = zhang[0]["id"]
        row_button = js("const row = [...document.querySelectorAll('li.contact-row')].find(li =>"
                        " li.querySelector('.row-card__title')?.textContent === '张三E2E');"
                        " return row ? row.querySelector('button.picker-trigger') : null")
        s.click(row_button)
        s.click(s.find_role("menuitemradio", "🔴高"))
        high = wait_for(lambda: invoke("get_contact", {"id": cid}).get("ok", {}).get("importance") == "high")
        check(high, "the row's importance change is stored")
        check("/contacts" == js("return location.pathname"), "the row link was not followed")

        # --- an edit that empties a field ---------------------------------
        # Reached as a user does: the row, then the contact page's 编辑.
        s.click_link("/contacts/" + cid, "张三E2E")
        s.wait_path("/contacts/" + cid)
        s.click_link("/contacts/%s/edit" % cid, "编辑")
        company = s.find_role("textbox", "公司")
        check(wait_for(lambda: js("return arguments[0].value", company) == "武当"), "the edit form is filled")
        s.type(company, "\ue010" + "\ue003" * 6)  # End, then Backspace over the text
        check(js("return arguments[0].value", company) == "", "the company field is emptied by typing")
        s.click(s.find_role("button", "保存"))
        cleared = wait_for(lambda: invoke("get_contact", {"id": cid}).get("ok", {}).get("company", "x") is None)
        check(cleared, "emptying a field in the edit form clears it")
        check(wait_for(lambda: js("return location.pathname") == "/contacts"), "saving the edit returns to the list")

    # --- Today: an action due within the hour, ticked done ----------------
    due = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(minutes=30)).strftime("%Y-%m-%dT%H:%M:%S.000Z")
    act = invoke("create_action", {"input": {"user_id": user_id, "title": "E2E今天要做", "due_at": due, "status": "open"}})
    aid = act.get("ok", {}).get("id")
    check(aid, "an action due in 30 minutes is made through the bridge", act)
    # The page keeps loaded lists fresh for 30 s and the action was made
    # behind its back: a new page load starts with an empty cache.
    js("location.reload()")
    wait_for(lambda: js("return document.readyState === 'complete' && !!document.querySelector('.app-shell')"), 20)
    s.nav("今天")
    check(s.wait_text("E2E今天要做"), "Today lists the action")
    label = js("const r = [...document.querySelectorAll('.row-card')].find(x => x.textContent.includes('E2E今天要做'));"
               " return r ? r.textContent : null")
    # Within the hour on the same day reads "1 小时内"; a run in the last half
    # hour before midnight sees the time land tomorrow, which reads "明天 HH:MM".
    due_local = datetime.datetime.strptime(due, "%Y-%m-%dT%H:%M:%S.000Z").replace(
        tzinfo=datetime.timezone.utc).astimezone()
    if due_local.date() == datetime.datetime.now().astimezone().date():
        expected = "1 小时内"
    else:
        expected = "明天 " + due_local.strftime("%H:%M")
    check(label and expected in label, 'its due label reads "%s"' % expected, label)
    # The picture shows the page as it stands, not halfway through its fade-in.
    check(s.wait_still(), "Today's entry animation has ended before the picture")
    s.screenshot("today.png")
    box = js("const r = [...document.querySelectorAll('.row-card')].find(x => x.textContent.includes('E2E今天要做'));"
             " return r ? r.querySelector('button[aria-label=标记完成]') : null")
    s.click(box)
    ok = wait_for(lambda: (lambda a: a.get("status") == "done" and a.get("completed_at"))(invoke("get_action", {"id": aid}).get("ok", {})))
    check(ok, "the tick stores done with a completion time", invoke("get_action", {"id": aid}))
    check(js("return location.pathname") == "/today", "the tick does not follow the row's link")
    check(wait_for(lambda: "E2E今天要做" not in (s.body_text() or "")), "the done action leaves Today's list")

    # --- later pages while scrolling ---------------------------------------
    # With 45 more contacts the list shows 20; scrolling its last row into
    # view shows the next pages (each asked for ahead and shown during the
    # scroll), each contact once and in the backend's order.
    made = [invoke("create_contact", {"input": {"user_id": user_id, "nickname": "E2E翻页%02d" % i}}).get("ok", {}).get("id")
            for i in range(45)]
    check(all(made), "45 contacts are made through the bridge")
    want, cursor = [], None
    while True:
        page = invoke("list_contacts", {"p": {"user_id": user_id, "sort_by": "last_interaction_at", "limit": 20,
                                              "cursor": cursor}})["ok"]
        want += [c["id"] for c in page[0]]
        if not page[1]:
            break
        cursor = "%s,%s" % (page[0][-1]["updated_at"], page[0][-1]["id"])
    s.nav("今天")
    s.nav("联系人")
    shown = lambda: js("return [...document.querySelectorAll('li.contact-row a.contact-row__go')]"
                       ".map(a => decodeURIComponent(a.getAttribute('href').split('/')[2].split('?')[0]))")
    check(wait_for(lambda: len(shown() or []) == 20, 10), "the list shows its first 20 rows", len(shown() or []))
    while len(shown()) < len(want):
        before = len(shown())
        js("const a = document.querySelectorAll('li.contact-row'); a[a.length - 1].scrollIntoView({block: 'end'})")
        if not wait_for(lambda: len(shown()) > before, 10):
            break
    ids = shown()
    check(ids == want, "scrolling shows all %d contacts once, in the backend's order" % len(want), (len(ids), len(set(ids))))
    check(wait_for(lambda: "加载更多" not in (s.body_text() or ""), 5), "the last page offers no more")
    for cid in made:
        invoke("delete_contact", {"id": cid})

    # --- an import outlives the page ---------------------------------------
    # Left mid-way and returned to, the list shows the running import again,
    # offers no second one beside it, and lists the contacts when it ends.
    rows = 1200
    big = os.path.join(s.work, "大通讯录.csv")
    with open(big, "w", encoding="utf-8") as f:
        f.write("昵称\n" + "".join("导入E2E%04d\n" % i for i in range(rows)))
    s.nav("联系人")
    s.find_role("button", "导入 CSV / vCard")
    s.req("POST", "/element/%s/value" % s.eid(s.find("input[type=file]")), {"text": big})
    check(wait_alert() == "将导入 %d 个联系人，是否继续？" % rows, "the large import asks before creating")
    s.accept_alert()
    s.nav("今天")
    s.nav("联系人")
    button = lambda: js("const b = [...document.querySelectorAll('button')].find(b => /^(导入中…|导入 CSV)/.test(b.textContent));"
                        " return b ? [b.textContent, b.disabled] : null")
    back = wait_for(lambda: (button() or [""])[0].startswith("导入中…") and button(), 5)
    check(bool(back) and back[1] is True, "returning to the list shows the running import, its button disabled", button())
    # A file chosen anyway starts nothing beside it.
    s.req("POST", "/element/%s/value" % s.eid(s.find("input[type=file]")), {"text": big})
    done = wait_alert(120)
    check(done == "导入完成：成功 %d 个联系人。" % rows, "one import runs to its end", done)
    s.accept_alert()

    def count_imported():
        n, cursor = 0, None
        while True:
            page = invoke("list_contacts", {"p": {"user_id": user_id, "search": "导入E2E", "sort_by": "updated_at",
                                                  "limit": 200, "cursor": cursor}})["ok"]
            n += len(page[0])
            if not page[1]:
                return n
            cursor = "%s,%s" % (page[0][-1]["updated_at"], page[0][-1]["id"])
    check(count_imported() == rows, "every row is stored once", count_imported())
    check(wait_for(lambda: "导入E2E" in (s.body_text() or ""), 10), "the list shows the imported contacts when it ends")
    check(button() is not None and button()[0] == "导入 CSV / vCard" and button()[1] is False,
          "the import button is offered again", button())
