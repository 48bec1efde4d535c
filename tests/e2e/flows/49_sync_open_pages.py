"""Open pages keep what a background sync pass brought.  With a linked
account, the user types into a note while the program's own pass pulls
another device's paragraph of the same note: the editor takes it in at
once and the autosave stores both.  Then the user edits a contact's
company in its form while the next pass pulls the phone another device
set: the save keeps that phone and stores the typed company.  Last, the
user types an interaction on that contact's page while the pass after
brings its deletion from another device: the page says the contact was
deleted, keeps the typed text on screen to be copied and offers no 记录,
and the backend refuses a new interaction for it in words.  The same pass
deletes the note, whose text typed before the program last ended was kept
aside: the notes page lists that text with the words that the note was
deleted elsewhere, and 存为新笔记 keeps it as a new note.  In a window 800
px wide, the page says the contact is gone without spilling sideways; and
while the notes page stays open, a later pass deletes four notes whose
texts were kept: the page lists them at once, three in sight and the rest
a click away, the notes still on the first screen, each long title whole,
each text readable before 丢弃 drops it."""
import json
import os
import subprocess
import threading
import time

from harness import linked_program, wait_for

CONTACT = "e2e-open-laowang"
NOTE = "e2e-open-note"
OTHER_PARAGRAPH = "另一台设备写的段落"
TYPED = "这台电脑上刚打的字"
TYPED_TALK = "电话里聊了新项目"
GONE = "该联系人已被删除，无法再添加内容"
KEPT_WORDS = "结束前没来得及保存的一句"
LONG_TITLE = "关于二零二七年第一季度华东区域渠道合作伙伴年度续约谈判的准备事项与各方意见汇总（第三版草稿）"
LATE_TITLES = [LONG_TITLE, "", "午饭后的想法", LONG_TITLE + "附件"]

# Whether anything of the page reaches past the window's right edge.
SPILLS = ("const w = document.documentElement.clientWidth;"
          " return document.documentElement.scrollWidth > w"
          " || [...document.querySelectorAll(arguments[0] + ' *')].some(e => e.getBoundingClientRect().right > w + 1)")


def contact_row(revision, phone, updated_at, deleted_at=None):
    data = {"id": CONTACT, "nickname": "老王", "name": None, "phone": phone, "company": None,
            "importance": "medium", "created_at": "2026-12-01T08:00:00.000Z", "updated_at": updated_at,
            "deleted_at": deleted_at}
    return {"kind": "contact", "op": "UPDATE" if revision > 1 else "INSERT", "row_id": CONTACT,
            "revision": revision, "data": data}


def note_row(revision, body, updated_at, deleted_at=None):
    data = {"id": NOTE, "title": "周会纪要", "body": body, "created_at": "2026-12-01T08:00:00.000Z",
            "updated_at": updated_at, "deleted_at": deleted_at}
    return {"kind": "note", "op": "UPDATE" if revision > 2 else "INSERT", "row_id": NOTE,
            "revision": revision, "data": data}


def run(t):
    check = t.check

    # The account holds the contact and the note (revisions 1 and 2).  The
    # program's first pass is answered with the note's new paragraph once
    # the user types in it (`note_go`); the next pass, 30 s after a pass
    # that pulled, with the contact's new phone once its form is open
    # (`contact_go`).
    note_go, contact_go, gone_go = threading.Event(), threading.Event(), threading.Event()
    late_go = threading.Event()
    answered = {}
    late_notes = []  # (id, title) of the notes made here that a later pass deletes

    def pull(entry):
        since = json.loads(entry["body"] or b"{}").get("since_revision", 0)
        if since < 2:
            rows = [contact_row(1, "111", "2026-12-01T08:00:00.000Z"),
                    note_row(2, "第一段\n", "2026-12-01T08:00:00.000Z")]
            return 200, "application/json", {"rows": rows, "has_more": False, "latest_revision": 2}
        # The program gives up on an answer after 30 s (a pull that timed
        # out brings nothing until much later): a slow start still gets the
        # note's row, before the user typed then.
        if since < 3:
            note_go.wait(25)
            answered["note"] = time.time()
            rows = [note_row(3, OTHER_PARAGRAPH + "\n\n第一段\n", "2026-12-02T08:00:00.000Z")]
            return 200, "application/json", {"rows": rows, "has_more": False, "latest_revision": 3}
        if since < 4:
            contact_go.wait(25)
            answered["contact"] = time.time()
            rows = [contact_row(4, "222", "2026-12-02T09:00:00.000Z")]
            return 200, "application/json", {"rows": rows, "has_more": False, "latest_revision": 4}
        if since < 6:
            # Another device deletes the contact while its page is open here.
            gone_go.wait(25)
            # and the note.
            rows = [contact_row(5, "222", "2026-12-02T10:00:00.000Z", "2026-12-02T10:00:00.000Z"),
                    note_row(6, "第一段\n", "2026-12-02T10:00:00.000Z", "2026-12-02T10:00:00.000Z")]
            return 200, "application/json", {"rows": rows, "has_more": False, "latest_revision": 6}
        if since < 7:
            # The pass after (30 s on): another device deletes the notes made
            # here since, while the notes page stays open.
            late_go.wait(25)
            rows = [{"kind": "note", "op": "UPDATE", "row_id": nid, "revision": 7 + i, "data": {
                "id": nid, "title": title, "body": "这台电脑上写的\n", "created_at": "2026-12-02T11:00:00.000Z",
                "updated_at": "2026-12-02T12:00:00.000Z", "deleted_at": "2026-12-02T12:00:00.000Z"}}
                for i, (nid, title) in enumerate(late_notes)]
            if rows:
                return 200, "application/json", {"rows": rows, "has_more": False, "latest_revision": 6 + len(rows)}
        return 200, "application/json", {"rows": [], "has_more": False, "latest_revision": since}

    try:
        with linked_program(t, "sync-open-pages", pull) as (own, s):
            if s is None:
                return

            def stored(cmd, args):
                return (s.invoke(cmd, args) or {}).get("ok") or {}

            def editor_text():
                return s.js("return document.querySelector('.md-editor-host .cm-content')?.innerText || ''") or ""

            # The note page, typing; the pass comes while the user types.
            s.nav("笔记")
            s.click_link("/notes/" + NOTE, "周会纪要")
            s.click(s.find_role("tab", "编辑", 15))
            editor = s.find(".md-editor-host .cm-content", 15)
            check(editor is not None, "the note opens in its editor")
            if editor is None:
                return
            s.click(editor)
            s.keys(["\ue010"])  # End
            s.type(editor, TYPED)
            note_go.set()
            # Typing goes on a little while the pass runs (each key puts the autosave off).
            end = time.time() + 8
            while time.time() < end and OTHER_PARAGRAPH not in editor_text():
                s.type(editor, "。")
                time.sleep(0.7)
            # A pass on a busy machine may come after the typing stops.
            wait_for(lambda: OTHER_PARAGRAPH in editor_text(), 30)
            shown = editor_text()
            check(OTHER_PARAGRAPH in shown and TYPED in shown,
                  "the open editor takes in the paragraph the pass pulled and keeps the typing", shown[:200])
            if "note" in answered and OTHER_PARAGRAPH in shown:
                t.info("pulled paragraph in the editor %.2f s after the service answered" % (time.time() - answered["note"]))
            body = wait_for(lambda: (lambda b: b if OTHER_PARAGRAPH in b and TYPED in b else None)(
                stored("get_note", {"input": {"user_id": "local-default", "id": NOTE}}).get("body") or ""), 15)
            check(body is not None, "the autosave stores the other device's paragraph and the typed text",
                  stored("get_note", {"input": {"user_id": "local-default", "id": NOTE}}).get("body"))
            s.screenshot("sync-open-note.png")

            # The contact's edit form, left open across the next pass.
            s.nav("联系人")
            s.click_link("/contacts/" + CONTACT, "老王")
            s.click_link("/contacts/%s/edit" % CONTACT)
            company = s.find_role("textbox", "公司", 15)
            check(company is not None, "the contact's edit form opens")
            if company is None:
                return
            s.type(company, "新公司")
            contact_go.set()
            pulled = wait_for(lambda: stored("get_contact", {"id": CONTACT}).get("phone") == "222", 90)
            check(pulled, "the next background pass brings the phone set on the other device",
                  stored("get_contact", {"id": CONTACT}))
            time.sleep(1.0)  # the page hears of the pass
            check("/edit" in (s.path() or "") and s.js("return arguments[0].value", company) == "新公司",
                  "the form stays open with the typed company", s.path())
            s.press("保存")
            check(s.wait_path(lambda p: "/edit" not in p, 15) is not None, "the form saves and closes", s.path())
            after = stored("get_contact", {"id": CONTACT})
            check(after.get("phone") == "222" and after.get("company") == "新公司",
                  "the save keeps the phone the pass brought and stores the typed company",
                  {"phone": after.get("phone"), "company": after.get("company")})

            # The contact's page, an interaction half typed, and the next
            # pass brings the contact's deletion from another device.
            s.nav("联系人")
            s.click_link("/contacts/" + CONTACT, "老王")
            talk = s.find_role("textbox", "互动内容", 15)
            check(talk is not None, "the contact's page offers to log an interaction")
            if talk is None:
                return
            s.type(talk, TYPED_TALK)
            s.req("POST", "/window/rect", {"width": 800, "height": 700})
            # The note's text typed before the program last ended, kept
            # aside as the end does when it cannot ask.
            stored_body = stored("get_note", {"input": {"user_id": "local-default", "id": NOTE}}).get("body") or ""
            draft = {"title": "周会纪要", "body": stored_body + KEPT_WORDS, "links": []}
            s.invoke("keep_recovery_copy", {"key": "note:" + NOTE, "text": json.dumps(
                dict(draft, base={"title": "周会纪要", "body": stored_body}), ensure_ascii=False)})
            gone_go.set()
            said = s.find_role("heading", "该联系人已在别处删除", 90)
            check(said is not None, "the open page says the contact was deleted on another device", s.path())
            kept = s.find_role("textbox", "未保存的内容（可复制）", 5)
            check(kept is not None and s.js("return arguments[0].value", kept) == TYPED_TALK,
                  "the typed interaction stays on screen to be copied")
            check(s.find_role("button", "记录", 1) is None and s.js("return document.querySelector('.contact-head') === null"),
                  "the page shows the contact no more and offers no 记录")
            check(not s.js(SPILLS, ".page"), "at 800 px the page of the deleted contact stays within the window")
            s.screenshot("sync-open-contact-gone.png")
            refused = s.invoke("create_interaction", {"input": {
                "user_id": "local-default", "contact_id": CONTACT, "occurred_at": "2026-12-02T11:00:00.000Z",
                "summary": TYPED_TALK}}) or {}
            check(refused.get("err") == GONE, "the backend refuses a new interaction for the deleted contact in words",
                  refused)

            # The note went with the same pass: its kept text is listed on
            # the notes page and kept as a new note.
            s.nav("笔记")
            listed = s.find('section[aria-label="已删除笔记的未保存文字"]', 15)
            check(listed is not None and "笔记已在别处删除" in (s.js("return arguments[0].innerText", listed) or ""),
                  "the notes page lists the kept text of the note deleted elsewhere")
            s.screenshot("sync-open-note-gone-kept.png")
            s.press("存为新笔记 周会纪要")
            made = s.wait_path(lambda p: p.startswith("/notes/") and NOTE not in p and p != "/notes/new", 15)
            check(made is not None, "存为新笔记 opens the new note", s.path())
            new_id = (made or "").split("?")[0].rsplit("/", 1)[-1]
            body = stored("get_note", {"input": {"user_id": "local-default", "id": new_id}}).get("body") or ""
            check(KEPT_WORDS in body, "the new note holds the text typed before the end", body[:200])
            check((s.invoke("find_recovery_copy", {"key": "note:" + NOTE}) or {}).get("ok", "absent") is None,
                  "the kept copy is dropped once it is a note")

            # Four notes of this device, each with text kept at an end; the
            # notes page stays open while the next pass deletes them.
            for i, title in enumerate(LATE_TITLES):
                made_note = stored("create_note", {"input": {"user_id": "local-default", "title": title or "（无标题）",
                                                             "body": "这台电脑上写的\n"}})
                late_notes.append((made_note.get("id"), title))
                kept_body = "这台电脑上写的\n" + ("第%d条没保存的话。" % i) * 40 + "最后一句%d" % i
                s.invoke("keep_recovery_copy", {"key": "note:%s" % made_note.get("id"), "text": json.dumps(
                    {"title": title, "body": kept_body, "links": [], "base": {"title": title, "body": "这台电脑上写的\n"}},
                    ensure_ascii=False)})
            s.nav("笔记")
            check(s.link_to("/notes/" + late_notes[2][0], "午饭后的想法", 15) is not None, "the notes made here are listed")
            late_go.set()
            heading = wait_for(lambda: (lambda h: h if "（4）" in h else None)(s.js(
                "return document.querySelector('section[aria-label=\"已删除笔记的未保存文字\"] h2')?.textContent || ''")), 90)
            check(heading is not None, "the open notes page lists the four kept texts once the pass deletes their notes",
                  s.js("return document.querySelector('.kept-copies')?.innerText"))
            rows = s.js("return document.querySelectorAll('.kept-copies li').length")
            first_note = s.js("const r = document.querySelector('.note-list-item')?.getBoundingClientRect();"
                              " return r ? r.top < window.innerHeight : false")
            check(rows == 3 and s.find_role("button", "显示全部 4 条", 5) is not None and first_note,
                  "three of them show, the rest a click away, and the notes stay on the first screen",
                  {"rows": rows, "first_note_in_sight": first_note})
            check(not s.js(SPILLS, ".kept-copies") and not s.js(
                "return [...document.querySelectorAll('.kept-copies__file')].some(e => e.scrollWidth > e.clientWidth + 1"
                " || e.scrollHeight > e.clientHeight + 1)"),
                "at 800 px the list stays within the window and a long title shows whole")
            s.screenshot("sync-open-notes-gone-800.png")
            s.press("显示全部 4 条")
            s.press("查看全文 " + LONG_TITLE)
            text = s.find_role("textbox", "未保存的文字 " + LONG_TITLE, 5)
            check(text is not None and (s.js("return arguments[0].value", text) or "").endswith("最后一句0"),
                  "查看全文 shows the whole kept text")
            s.press("丢弃 午饭后的想法")
            box = wait_for(lambda: s.script_dialog(), 5)
            check(box is not None and "午饭后的想法" in (box.get("text") or ""), "丢弃 asks first", box)
            s.press_script_dialog("click:确定")
            check(wait_for(lambda: "（3）" in (s.js(
                "return document.querySelector('section[aria-label=\"已删除笔记的未保存文字\"] h2')?.textContent || ''")
                or ""), 10) and (s.invoke("find_recovery_copy", {"key": "note:" + late_notes[2][0]}) or {}).get(
                    "ok", "absent") is None, "丢弃 drops that text alone")
            s.req("POST", "/window/rect", {"width": 1280, "height": 820})
            check(own.quit(), "the program accepts quit")
            left = subprocess.run([os.path.join(os.path.dirname(t.binary), "tandrel-invoke")],
                                  input=b'list_recovery_copies {"prefix":"note:"}\n', stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=dict(os.environ, XDG_DATA_HOME=own.home), timeout=60)
            answer = [json.loads(line) for line in left.stdout.decode().splitlines() if line.startswith('{"ok"')]
            kept_after = answer[0]["ok"] if answer else []
            check(len(kept_after) == 3, "quitting with the texts still listed keeps them", kept_after)
    finally:
        note_go.set()
        contact_go.set()
        gone_go.set()
        late_go.set()
