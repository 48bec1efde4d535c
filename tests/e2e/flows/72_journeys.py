"""Journeys: every page and every form reached the way a user reaches them,
by clicks only (the frame's navigation, list rows, a detail page's
buttons, the palette, quick capture), never by loading an address, and
each form saved once and checked in the backend:

- 联系人 → "+ 新建联系人" (save) → the contact's page → "编辑" (save);
  its page logs an interaction → the interaction's row → "编辑" (save);
  its "+ 新建待办" (save, linked to the contact);
- 日程 → "+ 新建日程" (save) → the calendar row → "编辑" (save);
  an event the graph stored with a type code → its row → "编辑" (save:
  the code stays);
- 今天 → "近期日程" → the event's row → "编辑" (save);
  今天 → the 日程 counter → the calendar → "+ 新建日程" (save);
- 待办 → "+ 新建待办" (save) → the row → "编辑" (save);
- 项目 → "+ 新建项目" (save) → "编辑" (save) → its "+ 新建待办" (save)
  → the action's row → "编辑" (save);
- 笔记 → "+ 新建笔记" (save) → the note, its title edited (autosaved);
- 标签 → "+ 新建标签", 取消 asked about and declined (create) → the tag's
  row → its page; back to 标签 →
  the row's "重命名" (save), and the contact carrying the tag shows the
  new name on its page;
- 归档 → "立即归档" → "取消归档" of the row;
- 设置 → the archive card's "全部取消归档日程" (confirmed);
- the search palette (the sidebar's "搜索") → a contact; the palette's
  "查看全部结果" → the search page → a contact's row; quick capture (the
  sidebar's "快速记录") → an event saved;
- 设置 → "API 密钥" → the key page;
- a contact's page → "🕸️ 关系图" → "⤢ 全屏查看" → the full-page graph.

Each journey is a step of its own: a failing one is reported and the next
starts again from the navigation.
"""
import datetime
import os
import traceback
from harness import wait_for


# A reason to skip "编辑" on an event's page, or None to walk it.
EVENT_EDIT_BLOCKED = None


def run(t):
    s, check, invoke = t.s, t.check, t.s.invoke
    user = invoke("get_local_user")["ok"]["id"]
    END, BACKSPACE = "\ue010", "\ue003"
    # Letters, not digits: the quick-entry parser would read digits as times.
    stamp = "".join("abcdefghij"[int(d)] for d in datetime.datetime.now().strftime("%H%M%S"))

    only = [x for x in os.environ.get("E2E_JOURNEYS", "").split(",") if x]

    def step(name, fn):
        """Runs one journey (all, or those named in $E2E_JOURNEYS); a failure
        is reported with its cause and any box the page left open."""
        if only and not any(o in name for o in only):
            return
        try:
            fn()
        except Exception:
            box = s.alert_text()
            check(False, name + ": the journey ran to its end", box)
            t.info(traceback.format_exc())
            s.screenshot("journey-failed-%s.png" % name.split(" ")[0])
            if box is not None:
                s.dismiss_alert()
            # An overlay the journey left open (the palette) would cover the next one's navigation.
            s.keys(["\ue00c"])

    def replace_text(el, text):
        """Empties a field by keys (End, then Backspace over it) and types text."""
        old = s.js("return arguments[0].value", el) or ""
        s.type(el, END + BACKSPACE * (len(old) + 2))
        s.type(el, text)

    def field(label, role="textbox", seconds=15):
        el = s.find_role(role, label, seconds)
        if not el:
            raise RuntimeError("no field " + label + " on " + str(s.path()))
        return el

    def local_input(dt):
        return dt.strftime("%Y-%m-%dT%H:%M")

    def find_row(kind, title):
        """The backend's record of that kind with that title (the newest), or None."""
        if kind == "contact":
            rows = invoke("list_contacts", {"p": {"user_id": user, "search": title, "limit": 20, "cursor": None}})
            rows = (rows.get("ok") or [[]])[0]
            return next((r for r in rows if r.get("nickname") == title), None)
        cmd = {"event": "list_events", "action": "list_actions", "project": "list_projects"}[kind]
        rows = invoke(cmd, {"user_id": user, "limit": -1}).get("ok") or []
        return next((r for r in rows if r.get("title") == title), None)

    def id_in_path(prefix):
        p = s.wait_path(lambda p: p.startswith(prefix) and not p.startswith(prefix + "new") and "/edit" not in p)
        return p[len(prefix):].split("?")[0].split("/")[0] if p else None

    # --- contacts: new, edit; an interaction edited; an action for the contact
    contact = {}

    def contacts():
        nick = "旅程甲" + stamp
        s.nav("联系人")
        s.click_link("/contacts/new")
        s.type(field("昵称 *"), nick)
        s.type(field("公司"), "旅程公司")
        s.press("保存")
        cid = id_in_path("/contacts/")
        check(cid, "a new contact saved from the list's button opens its page", s.path())
        row = wait_for(lambda: find_row("contact", nick), 10)
        check(row and row["id"] == cid and row.get("company") == "旅程公司", "the new contact is stored", row)
        contact["id"], contact["nick"] = cid, nick

        s.click_link("/contacts/%s/edit" % cid, "编辑")
        company = field("公司")
        check(wait_for(lambda: s.js("return arguments[0].value", company) == "旅程公司", 10), "the edit form is filled")
        replace_text(company, "旅程新公司")
        s.press("保存")
        stored = wait_for(lambda: (lambda c: c if c.get("company") == "旅程新公司" else None)(
            invoke("get_contact", {"id": cid}).get("ok") or {}), 10)
        check(stored, "编辑 on the contact's page saves the change", stored)
        s.wait_path(lambda p: "/edit" not in p)

        # An interaction logged on the page, then opened and edited.
        if not s.path().startswith("/contacts/" + cid):
            # The list's own search field, then the row.
            s.nav("联系人")
            s.type(s.find("input[placeholder='姓名、公司…']", 15), nick)
            s.click_link("/contacts/" + cid)
            s.wait_path("/contacts/" + cid)
        s.type(field("互动内容"), "旅程电话")
        s.press("记录")
        s.click_link("/interactions/", "旅程电话")
        check(s.wait_path("/interactions/"), "the interaction's row opens its page", s.path())
        iid = s.path()[len("/interactions/"):].split("?")[0]
        s.press("编辑")
        summary = s.find("#interaction-summary")
        replace_text(summary, "旅程电话（改）")
        s.press("保存")
        got = wait_for(lambda: (lambda i: i if i.get("summary") == "旅程电话（改）" else None)(
            invoke("get_interaction", {"id": iid}).get("ok") or {}), 10)
        check(got, "编辑 on the interaction's page saves the change", invoke("get_interaction", {"id": iid}))

        # Back to the contact by its chip, then its "+ 新建待办".
        s.click_link("/contacts/" + cid)
        s.wait_path("/contacts/" + cid)
        s.click_link("/actions/new?contactId=" + cid)
        title = "旅程联系人待办" + stamp
        s.type(field("标题 *"), title)
        s.press("保存")
        made = wait_for(lambda: find_row("action", title), 10)
        check(made and made.get("contact_id") == cid, "the contact's 新建待办 saves an action linked to it", made)

    step("contact new/edit, interaction edit", contacts)

    # --- events: from the calendar, then from Today ------------------------
    def edit_event_from_its_page(eid, new_title, where):
        if EVENT_EDIT_BLOCKED:
            t.info("skipped: 编辑 on the event's page (%s): %s" % (where, EVENT_EDIT_BLOCKED))
            return
        s.click_link("/events/%s/edit" % eid, "编辑")
        title = field("标题 *")
        check(wait_for(lambda: s.js("return arguments[0].value", title) not in ("", None), 15),
              "编辑 on the event's page (%s) shows the filled form" % where, (s.body_text() or "")[:200])
        replace_text(title, new_title)
        s.press("保存")
        got = wait_for(lambda: (lambda e: e if e.get("title") == new_title else None)(
            invoke("get_event", {"id": eid}).get("ok") or {}), 10)
        check(got, "编辑 on the event's page (%s) saves the change" % where, invoke("get_event", {"id": eid}))

    def new_event(title, start):
        s.type(field("标题 *"), title)
        s.fill("开始时间 *", local_input(start))
        s.press("保存")
        made = wait_for(lambda: find_row("event", title), 10)
        check(made, "the new event %s is stored" % title, title)
        return made

    def calendar():
        s.nav("日程")
        s.click_link("/events/new", "新建日程")
        start = datetime.datetime.now().replace(second=0, microsecond=0) + datetime.timedelta(hours=2)
        made = new_event("旅程日程" + stamp, start)
        check(s.wait_path("/calendar"), "saving returns to the calendar", s.path())
        s.click_link("/events/" + made["id"], "旅程日程")
        check(s.wait_path("/events/" + made["id"]), "the calendar row opens the event's page", s.path())
        edit_event_from_its_page(made["id"], "旅程日程改" + stamp, "from the calendar")

    step("event new/edit from the calendar", calendar)

    def today():
        s.nav("今天")
        start = datetime.datetime.now().replace(second=0, microsecond=0) + datetime.timedelta(hours=3)
        # The 日程 counter leads to the calendar, whose button makes the event.
        s.click_link("/calendar?from=/today")
        s.wait_path("/calendar")
        s.click_link("/events/new", "新建日程")
        made = new_event("旅程今日" + stamp, start)
        s.nav("今天")
        s.click_link("/events/" + made["id"], "旅程今日")
        check(s.wait_path("/events/" + made["id"]), "Today's 近期日程 row opens the event's page", s.path())
        edit_event_from_its_page(made["id"], "旅程今日改" + stamp, "from Today")

    step("event new/edit from Today", today)

    def event_type_code():
        # The graph's quick create stores the type as a code; the form shows
        # its word picked and an edit that leaves the type keeps the code.
        start = (datetime.datetime.utcnow() + datetime.timedelta(hours=4)).strftime("%Y-%m-%dT%H:%M:00.000Z")
        title = "旅程图上会" + stamp
        eid = invoke("create_event", {"input": {"user_id": user, "title": title, "type": "meeting", "start_at": start}})["ok"]["id"]
        s.nav("日程")
        s.click_link("/events/" + eid, title)
        s.wait_path("/events/" + eid)
        s.click_link("/events/%s/edit" % eid, "编辑")
        chip = s.find_role("button", "类型", 15)
        check(chip and wait_for(lambda: "会议" in (s.text(chip) or ""), 10) and "meeting" not in (s.text(chip) or ""),
              "the edit form shows a type stored as a code in its word", chip and s.text(chip))
        s.click(chip)
        picked = wait_for(lambda: s.js("return [...document.querySelectorAll('[role=menuitemradio]')]"
                                       ".find(b => b.textContent.includes('会议'))?.getAttribute('aria-checked') || null"), 10)
        check(picked == "true", "the type menu has 会议 picked", picked)
        s.keys(["\ue00c"])
        replace_text(field("标题 *"), title + "改")
        s.press("保存")
        got = wait_for(lambda: (lambda e: e if e.get("title") == title + "改" else None)(
            invoke("get_event", {"id": eid}).get("ok") or {}), 10)
        check(got and got.get("type") == "meeting", "saving an edit that left the type keeps the stored code", got)
        invoke("delete_event", {"id": eid})

    step("event stored with a type code, edited", event_type_code)

    # --- actions from the board --------------------------------------------
    def board():
        s.nav("待办")
        s.click_link("/actions/new", "新建待办")
        title = "旅程待办" + stamp
        s.type(field("标题 *"), title)
        s.press("保存")
        made = wait_for(lambda: find_row("action", title), 10)
        check(made, "the board's 新建待办 saves an action", title)
        s.wait_path("/actions")
        s.click_link("/actions/" + made["id"], title)
        check(s.wait_path("/actions/" + made["id"]), "the board's row opens the action's page", s.path())
        s.click_link("/actions/%s/edit" % made["id"], "编辑")
        box = field("标题 *")
        check(wait_for(lambda: s.js("return arguments[0].value", box) == title, 15), "the action's edit form is filled")
        replace_text(box, title + "改")
        s.press("保存")
        got = wait_for(lambda: (lambda a: a if a.get("title") == title + "改" else None)(
            invoke("get_action", {"id": made["id"]}).get("ok") or {}), 10)
        check(got, "编辑 on the action's page saves the change", invoke("get_action", {"id": made["id"]}))

    step("action new/edit from the board", board)

    # --- a project, and an action made from it -------------------------------
    def project():
        s.nav("项目")
        s.click_link("/projects/new")
        title = "旅程项目" + stamp
        s.type(field("项目标题 *"), title)
        s.press("保存")
        pid = id_in_path("/projects/")
        check(pid and (invoke("get_project", {"id": pid}).get("ok") or {}).get("title") == title,
              "the new project is stored and opens", s.path())
        s.click_link("/projects/%s/edit" % pid, "编辑")
        box = field("项目标题 *")
        check(wait_for(lambda: s.js("return arguments[0].value", box) == title, 15), "the project's edit form is filled")
        replace_text(box, title + "改")
        s.press("保存")
        got = wait_for(lambda: (lambda p: p if p.get("title") == title + "改" else None)(
            invoke("get_project", {"id": pid}).get("ok") or {}), 10)
        check(got, "编辑 on the project's page saves the change", invoke("get_project", {"id": pid}))
        s.wait_path(lambda p: p.startswith("/projects/" + pid) and "/edit" not in p)

        tab = wait_for(lambda: s.js("return [...document.querySelectorAll('[role=tab]')]"
                                    ".find(b => b.textContent.includes('待办')) || null"), 10)
        if tab:
            s.click(tab)
        s.click_link("/actions/new?from=" + "%2Fprojects%2F" + pid)
        a_title = "旅程项目待办" + stamp
        s.type(field("标题 *"), a_title)
        s.press("保存")
        made = wait_for(lambda: find_row("action", a_title), 10)
        check(made and made.get("project_id") == pid, "the project's 新建待办 saves an action in the project", made)
        check(s.wait_path("/projects/" + pid), "saving returns to the project", s.path())
        tab = wait_for(lambda: s.js("return [...document.querySelectorAll('[role=tab]')]"
                                    ".find(b => b.textContent.includes('待办')) || null"), 10)
        if tab:
            s.click(tab)
        s.click_link("/actions/" + made["id"], a_title)
        s.click_link("/actions/%s/edit" % made["id"], "编辑")
        box = field("标题 *")
        check(wait_for(lambda: s.js("return arguments[0].value", box) == a_title, 15),
              "the project's action opens in its edit form")
        replace_text(box, a_title + "改")
        s.press("保存")
        got = wait_for(lambda: (invoke("get_action", {"id": made["id"]}).get("ok") or {}).get("title") == a_title + "改", 10)
        check(got, "the project's action is edited", invoke("get_action", {"id": made["id"]}))

    step("project new/edit, action from a project", project)

    # --- a note ---------------------------------------------------------------
    def note():
        s.nav("笔记")
        s.click_link("/notes/new", "新建笔记")
        title = "旅程笔记" + stamp
        s.type(field("标题"), title)
        editor = s.find(".md-editor-host .cm-content")
        s.click(editor)
        s.type(editor, "旅程正文")
        s.press("保存")
        nid = id_in_path("/notes/")
        got = invoke("get_note", {"input": {"user_id": user, "id": nid}}).get("ok") or {}
        check(got.get("title") == title and "旅程正文" in (got.get("body") or ""), "the new note is stored", got)
        box = field("标题")
        s.type(box, END + "改")
        saved = wait_for(lambda: (invoke("get_note", {"input": {"user_id": user, "id": nid}}).get("ok") or {})
                         .get("title") == title + "改", 10)
        check(saved, "editing the note's title saves it", invoke("get_note", {"input": {"user_id": user, "id": nid}}))

    step("note new/edit", note)

    # --- a tag --------------------------------------------------------------------
    def tag():
        s.nav("标签")
        s.press("+ 新建标签")
        name = "旅程标签" + stamp
        s.type(field("名称 *"), name)
        # 取消 with a typed name asks first; the answer 取消 keeps the name.
        s.press("取消")
        asked = wait_for(lambda: s.alert_text(), 10)
        check(asked == "有未保存的修改，确定离开吗？", "取消 of the new-tag form with a typed name asks", asked)
        if asked:
            s.dismiss_alert()
        check(wait_for(lambda: s.js("return arguments[0].value", field("名称 *")) == name, 10),
              "the typed tag name stays after the question is declined")
        s.press("创建")
        # The form closes once the tag is made, and the list moves up by its
        # height: the row is clicked where it then stands, as a user would.
        check(wait_for(lambda: s.js("return ![...document.querySelectorAll('input')].some(i => i.value === arguments[0])",
                                    name), 10), "the new-tag form closes once the tag is made")
        s.click_link("/tags/", name)
        check(s.wait_path("/tags/") and s.wait_text("该标签下还没有联系人", 10), "the tag's row opens its page", s.path())

    step("tag new", tag)

    def tag_rename():
        name = "旅程标签" + stamp
        tags = invoke("list_tags", {"user_id": user}).get("ok") or []
        made = next((x for x in tags if x.get("name") == name), None)
        if not made:
            raise RuntimeError("no tag made by the tag journey")
        if contact:
            invoke("update_contact", {"input": {"id": contact["id"], "tag_ids": [made["id"]]}})
        s.nav("标签")
        s.press("重命名标签 " + name)
        box = field("新名称")
        check(s.js("return arguments[0].value", box) == name, "the rename field holds the tag's name")
        replace_text(box, name + "改")
        s.press("保存")
        got = wait_for(lambda: next((x for x in invoke("list_tags", {"user_id": user}).get("ok") or []
                                     if x.get("id") == made["id"] and x.get("name") == name + "改"), None), 10)
        check(got, "重命名 on the tag's row saves the new name", invoke("list_tags", {"user_id": user}))
        check(s.link_to("/tags/" + made["id"], name + "改", 10), "the list shows the new name")
        if contact:
            # The contact carrying it, reached by the tag's own page.
            s.click_link("/tags/" + made["id"], name + "改")
            s.click_link("/contacts/" + contact["id"])
            s.wait_path("/contacts/" + contact["id"])
            check(s.wait_text(name + "改", 10), "the contact's page shows the renamed tag", (s.body_text() or "")[:300])

    step("tag rename", tag_rename)

    # --- the archive: archive now, restore a row; settings restores the rest ----
    def archive():
        # Put away what earlier flows left behind first, so the click below
        # archives just these two and they lead the most recently archived.
        invoke("archive_sweep", {"user_id": user})
        past = (datetime.datetime.utcnow() - datetime.timedelta(days=2)).strftime("%Y-%m-%dT%H:%M:%S.000Z")
        made = [invoke("create_event", {"input": {"user_id": user, "title": "旅程旧会%d-%s" % (i, stamp),
                                                  "type": "meeting", "start_at": past}})["ok"]["id"] for i in range(2)]
        s.nav("归档")
        s.press("立即归档")
        check(s.wait_text("旅程旧会0-" + stamp, 15), "the archived events are listed")
        restore = s.js("const sec = [...document.querySelectorAll('section')].find(x => x.getAttribute('aria-label') === '日程');"
                       "if (!sec) return null;"
                       "const count = (el) => [...el.querySelectorAll('button')].filter(b => b.textContent === '取消归档').length;"
                       "for (const b of [...sec.querySelectorAll('button')].filter(b => b.textContent === '取消归档')) {"
                       "  let row = b;"
                       "  while (row.parentElement && row.parentElement !== sec && count(row.parentElement) === 1) row = row.parentElement;"
                       "  if (row.textContent.includes(arguments[0])) return b;"
                       "}"
                       "return null;", "旅程旧会0-" + stamp)
        check(restore is not None, "the row has its own 取消归档")
        s.click(restore)
        back = wait_for(lambda: (invoke("get_event", {"id": made[0]}).get("ok") or {}).get("archived_at") is None, 10)
        check(back, "取消归档 restores the event")

        s.nav("设置")
        button = s.find_role("button", "全部取消归档日程", 15)
        check(wait_for(lambda: s.js("return arguments[0].disabled === false", button), 10),
              "the settings' archive card offers to restore the recent events")
        s.click(button)
        asked = wait_for(lambda: s.alert_text(), 10)
        check(asked and asked.startswith("确定取消归档最近 30 天的"), "restoring asks first", asked)
        s.accept_alert()
        back = wait_for(lambda: (invoke("get_event", {"id": made[1]}).get("ok") or {}).get("archived_at") is None, 10)
        check(back, "全部取消归档日程 restores the archived event")
        for eid in made:
            invoke("delete_event", {"id": eid})

    step("archive restore, settings restore", archive)

    # --- the palette and quick capture ----------------------------------------
    def overlays():
        if not contact:
            raise RuntimeError("no contact made by the first journey")
        s.nav("今天")
        s.press("搜索")
        box = field("搜索关键词", role="textbox", seconds=10) or s.find("input[aria-label='搜索关键词']")
        s.type(box, contact["nick"])
        item = wait_for(lambda: s.js("return [...document.querySelectorAll('[role=dialog] [role=option], [role=dialog] a, "
                                     "[role=dialog] button')].find(x => x.textContent.includes(arguments[0])) || null",
                                     contact["nick"]), 15)
        check(item is not None, "the palette lists the contact")
        s.click(item)
        check(s.wait_path("/contacts/" + contact["id"]), "choosing it opens the contact's page", s.path())

        quick = s.js("return [...document.querySelectorAll('.app-shell__menu-item--quick')]"
                     ".find(b => b.getClientRects().length && b.getBoundingClientRect().width > 0) || null")
        s.click(quick)
        text = s.find("[role=dialog][aria-label='快速记录'] textarea", 10)
        check(text is not None, "quick capture opens from the sidebar")
        title = "旅程速记会议" + stamp
        s.type(text, "明天下午3点" + title)
        # By role: the proposal is drawn, out of reach, before the pause ends.
        kind = s.find_role("radio", "日程", 10)
        check(kind is not None, "quick capture reads the text and offers the kinds")
        s.click(kind)
        s.click(s.js("return [...document.querySelectorAll('[role=dialog][aria-label=\"快速记录\"] button')]"
                     ".find(b => b.textContent.trim() === '记录') || null"))
        made = wait_for(lambda: [e for e in (invoke("list_events", {"user_id": user, "limit": -1}).get("ok") or [])
                                 if title in (e.get("title") or "")], 10)
        check(made, "quick capture saves the event", title)

    step("palette and quick capture", overlays)

    # --- pages reached only through another page ------------------------------
    def search_page():
        if not contact:
            raise RuntimeError("no contact made by the first journey")
        s.nav("今天")
        s.press("搜索")
        box = s.find("[role=dialog] input[aria-label='搜索关键词']", 10)
        s.type(box, contact["nick"])
        s.press("查看全部结果 →")
        check(s.wait_path("/search"), "查看全部结果 opens the search page", s.path())
        check(s.wait_text("共 ", 15), "the search page shows the palette's words' results", (s.body_text() or "")[:300])
        s.click_link("/contacts/" + contact["id"], contact["nick"])
        check(s.wait_path("/contacts/" + contact["id"]), "a row of the search page opens the contact", s.path())

    step("search page", search_page)

    def api_keys():
        s.nav("设置")
        s.click_link("/settings/api-keys", "API 密钥")
        check(s.wait_path("/settings/api-keys"), "设置's API 密钥 opens the key page", s.path())
        check(s.wait_text("API 密钥仅在 Web 版管理", 10), "the key page says where keys are managed")

    step("api keys page", api_keys)

    def contact_graph():
        if not contact:
            raise RuntimeError("no contact made by the first journey")
        s.nav("联系人")
        s.type(s.find("input[placeholder='姓名、公司…']", 15), contact["nick"])
        s.click_link("/contacts/" + contact["id"])
        s.wait_path("/contacts/" + contact["id"])
        s.press("🕸️ 关系图", role="tab")
        check(s.wait_path(lambda p: "tab=graph" in p), "the contact's 关系图 tab opens", s.path())
        s.click_link("/graph/contact/" + contact["id"], "全屏查看")
        check(s.wait_path("/graph/contact/" + contact["id"]), "全屏查看 opens the full-page graph", s.path())
        check(s.wait_text("联系人关系图", 15), "the full-page graph of the contact shows", (s.body_text() or "")[:300])

    step("graph from a contact", contact_graph)
