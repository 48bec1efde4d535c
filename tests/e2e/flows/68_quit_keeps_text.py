"""Quitting never drops typed text.  In the shared program: an unsaved edit
of a Markdown file, then the application's quit action: the window's own
box asks "有未保存的修改，确定退出吗？" (保存 / 不保存 / 取消); 取消 keeps the
program running with the text, which then saves.  In a program of its own:
a note typed 1 s before SIGTERM keeps its text; a Markdown file's unsaved
edit at SIGTERM is kept as a private recovery copy and offered, and taken
back, when the file is opened again; sign-in details typed in 设置 are asked
about when quitting and, at SIGTERM, kept nowhere: no file holds the
password; an interaction edited in place at SIGTERM is offered back when its
page opens again.  A line typed in quick capture is asked about when
quitting, and kept at SIGHUP (a closed terminal), and at SIGTERM while the
page's own box asks whether to drop it: the program opened again opens the
panel by itself and offers it back.  A damaged data file is said
in words in the window, with its path and what to do."""
import os
import signal
import stat
import subprocess
import time

from harness import OwnProgram, alive, quit_over_bus, wait_for

CTRL, END = "\ue009", "\ue010"
QUESTION = "有未保存的修改，确定退出吗？"
SECRET = "口令Zq9-not-on-disk"


def status_of(s):
    return s.js("const el = document.querySelector('[aria-label=\"文件状态\"]'); return el ? el.textContent : ''") or ""


def shown_text(s):
    return s.js("const el = document.querySelector('.md-editor-host .cm-content'); return el ? el.innerText : ''") or ""


def open_md(s, path):
    """The Markdown file editor on path, by clicks: 笔记 → 📂 打开文件 (the dialog answers path)."""
    s.set_dialog_answer(path)
    s.click(s.find("a.app-shell__menu-item[href='/notes']"))
    s.click(s.find_role("button", "📂 打开文件"))
    opened = wait_for(lambda: os.path.basename(path) in status_of(s) and s.find(".md-editor-host .cm-content", 0.5), 15)
    s.set_dialog_answer(None)
    return opened


def type_at_end(s, text):
    editor = s.find(".md-editor-host .cm-content")
    s.click(editor)
    s.chord(CTRL, END)
    s.type(editor, text)


def shared_program(t):
    s, check = t.s, t.check
    folder = os.path.join(t.work, "quit-files")
    os.makedirs(folder, exist_ok=True)
    md = os.path.join(folder, "退出前.md")
    with open(md, "w", encoding="utf-8") as f:
        f.write("# 退出前\n")
    check(open_md(s, md), "the file opens in the Markdown editor by clicks", status_of(s))
    type_at_end(s, "\n还没保存的一行")
    check(wait_for(lambda: "●未保存" in status_of(s), 3), "the edit is unsaved", status_of(s))

    check(quit_over_bus() == 0, "the application's quit action is accepted")
    box = wait_for(lambda: s.script_dialog(), 10)
    check(box is not None and box.get("kind") == "quit", "quitting with an unsaved edit asks in the program's own box", box)
    if box:
        check(box["text"] == QUESTION, "the box asks \"%s\"" % QUESTION, box["text"])
        check([b["label"] for b in box["buttons"]] == ["保存", "不保存", "取消"], "the box offers 保存, 不保存 and 取消",
              box["buttons"])
        s.press_script_dialog("click:取消")
    check(wait_for(lambda: s.script_dialog() is None, 5), "the box closes on 取消")
    time.sleep(1.0)
    check(alive(s.pid), "取消 keeps the program running")
    check("还没保存的一行" in shown_text(s) and "●未保存" in status_of(s), "取消 keeps the unsaved text in the editor",
          (status_of(s), shown_text(s)[-40:]))
    check("还没保存的一行" not in open(md, encoding="utf-8").read(), "nothing was written by asking")
    s.chord(CTRL, "s")
    check(wait_for(lambda: "●未保存" not in status_of(s), 5), "the kept text saves", status_of(s))
    check("还没保存的一行" in open(md, encoding="utf-8").read(), "the kept text reached the file")
    quick_capture_at_quit(t)


QUICK_LINE = "明天下午三点给老王回电话"


def quick_text(s):
    return s.js("const el = document.querySelector('textarea[aria-label=\"记录内容\"]'); return el ? el.value : null")


def open_quick(s):
    s.click(s.find("button.app-shell__menu-item--quick"))
    return s.find("textarea[aria-label='记录内容']", 10)


def quick_capture_at_quit(t):
    """A line typed in quick capture counts as unsaved input at quit."""
    s, check = t.s, t.check
    box = open_quick(s)
    check(box is not None, "quick capture opens from the sidebar")
    s.type(box, QUICK_LINE)
    check(wait_for(lambda: quick_text(s) == QUICK_LINE, 5), "the panel holds the typed line", quick_text(s))
    check(quit_over_bus() == 0, "the quit action is accepted with a line typed in quick capture")
    asked = wait_for(lambda: s.script_dialog(), 10)
    check(asked is not None and asked.get("text") == QUESTION, "quitting with a typed quick-capture line asks", asked)
    if asked:
        s.press_script_dialog("click:取消")
    check(wait_for(lambda: s.script_dialog() is None, 5), "the box closes on 取消")
    time.sleep(1.0)
    check(alive(s.pid) and quick_text(s) == QUICK_LINE, "取消 keeps the program running with the line in the panel",
          quick_text(s))
    # Emptied, the panel closes without a question.
    s.chord(CTRL, "a")
    s.type(box, "\ue003")
    check(wait_for(lambda: quick_text(s) == "", 5), "the line is emptied", quick_text(s))
    s.type(box, "\ue00c")
    check(wait_for(lambda: quick_text(s) is None, 5), "the emptied panel closes on Escape without asking")


def note_answer(t, home, note_id):
    """get_note through the headless driver on the program's data folder: (body, raw output)."""
    driver = os.path.join(os.path.dirname(t.binary), "tandrel-invoke")
    out = subprocess.run([driver], input='get_note {"input":{"user_id":"local-default","id":"%s"}}\n' % note_id,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=60,
                         env=dict(os.environ, XDG_DATA_HOME=home)).stdout
    import json
    for line in out.splitlines():
        try:
            r = json.loads(line)
        except ValueError:
            continue
        if isinstance(r, dict) and isinstance(r.get("ok"), dict):
            return r["ok"].get("body") or "", out
    return "", out


def open_note(t, s2, note_id):
    """The note, by clicks: 笔记 → its row; True once its page shows."""
    s2.click(s2.find("a.app-shell__menu-item[href='/notes']"))
    row = wait_for(lambda: s2.find("a.note-list-item[href^='/notes/%s']" % note_id, 0.5), 30)
    t.check(row is not None, "the notes list shows the note", note_id)
    # The list may draw its rows again as its count arrives: a click on a
    # row it has just replaced is clicked again on the new one.
    opened = None
    for _ in range(4):
        row = wait_for(lambda: s2.find("a.note-list-item[href^='/notes/%s']" % note_id, 0.5), 10)
        if row:
            try:
                s2.click(row)
            except Exception:
                pass
        opened = wait_for(lambda: page_or_box(s2), 30)
        if opened:
            break
    return bool(opened)


def page_or_box(s2):
    """True once the note's page shows, or the box it opens with (a kept
    text offered) is up: while that box waits for an answer the page runs
    no script, so it is looked for first."""
    if s2.script_dialog() is not None:
        return True
    try:
        return bool(s2.find_role("tab", "编辑", seconds=0.5))
    except Exception:
        return s2.script_dialog() is not None


def terminated(t, s2):
    """SIGTERM to the program; True once it has ended by itself."""
    os.kill(s2.pid, signal.SIGTERM)
    return bool(wait_for(lambda: not alive(s2.pid), 15))


def own_program(t):
    work = os.path.join(t.work, "quit-own")
    with OwnProgram(t, work) as own:
        own_program_steps(t, own, work)
        interaction_edit(t, own)
        quick_capture_box_at_term(t, own)
        quick_capture_at_hangup(t, own)
        long_note_at_quit(t, own)
        note_at_term_while_held(t, own)
        md_copy_of_renamed_file(t, own)
    damaged_file(t)


LEAVE_QUESTION = "有未保存的修改，确定离开吗？"


def quick_capture_box_at_term(t, own):
    """SIGTERM while the page's own box asks whether to drop a line typed in
    quick capture (Esc on the panel): the box is set aside as 取消, the line
    is kept as a recovery copy and offered at the next start."""
    check = t.check
    s2 = own.start()
    check(s2 is not None, "the program starts with quick capture to be asked about")
    if s2 is None:
        return
    box = open_quick(s2)
    check(box is not None, "quick capture opens from the sidebar")
    s2.type(box, QUICK_LINE)
    check(wait_for(lambda: quick_text(s2) == QUICK_LINE, 5), "the panel holds the typed line", quick_text(s2))
    s2.type(box, "\ue00c")
    asked = wait_for(lambda: s2.script_dialog(), 10)
    check(asked is not None and asked.get("text") == LEAVE_QUESTION, "Esc on the typed line asks in the page's own box", asked)
    os.kill(s2.pid, signal.SIGTERM)
    check(wait_for(lambda: not alive(s2.pid), 15), "SIGTERM ends the program with the page's box open")
    s2.end()
    folder = os.path.join(own.home, "com.tandrel.desktop", "recovery")
    copies = [os.path.join(folder, n) for n in os.listdir(folder)] if os.path.isdir(folder) else []
    check(len(copies) == 1 and QUICK_LINE in open(copies[0], encoding="utf-8").read(),
          "the line asked about is kept as one recovery copy", copies)

    s2 = own.start()
    check(s2 is not None, "the program starts again after SIGTERM with the box open")
    if s2 is None:
        return
    offered = wait_for(lambda: s2.script_dialog(), 20)
    check(offered is not None and offered["text"].startswith("发现未保存的修改（"),
          "the next start opens quick capture and offers the line kept with the box open", offered)
    if offered:
        s2.press_script_dialog("click:确定")
    check(wait_for(lambda: quick_text(s2) == QUICK_LINE, 10), "确定 puts the line back in the panel", quick_text(s2))
    check(not (os.path.isdir(folder) and os.listdir(folder)), "the copy is gone once answered", copies)
    # Emptied, so the next step starts with nothing kept.
    s2.chord(CTRL, "a")
    s2.type(s2.find("textarea[aria-label='记录内容']"), "\ue003")
    check(wait_for(lambda: quick_text(s2) == "", 5), "the line is emptied", quick_text(s2))
    s2.end()


def quick_capture_at_hangup(t, own):
    """A line typed in quick capture at SIGHUP (the terminal the program was
    started from closed): kept, and offered back by the panel, which the
    program opened again opens by itself."""
    check = t.check
    s2 = own.start()
    check(s2 is not None, "the program starts a seventh time")
    if s2 is None:
        return
    box = open_quick(s2)
    check(box is not None, "quick capture opens from the sidebar")
    s2.type(box, QUICK_LINE)
    check(wait_for(lambda: quick_text(s2) == QUICK_LINE, 5), "the panel holds the typed line", quick_text(s2))
    os.kill(s2.pid, signal.SIGHUP)
    check(wait_for(lambda: not alive(s2.pid), 15), "SIGHUP ends the program")
    s2.end()
    folder = os.path.join(own.home, "com.tandrel.desktop", "recovery")
    copies = [os.path.join(folder, n) for n in os.listdir(folder)] if os.path.isdir(folder) else []
    check(len(copies) == 1 and QUICK_LINE in open(copies[0], encoding="utf-8").read(),
          "the typed line is kept as one recovery copy", copies)

    s2 = own.start()
    check(s2 is not None, "the program starts an eighth time")
    if s2 is None:
        return
    asked = wait_for(lambda: s2.script_dialog(), 20)
    check(asked is not None and asked["text"].startswith("发现未保存的修改（"),
          "the program opened again opens quick capture and offers the kept line", asked)
    if asked:
        s2.press_script_dialog("click:确定")
    check(wait_for(lambda: quick_text(s2) == QUICK_LINE, 10), "确定 puts the line back in the panel", quick_text(s2))
    check(not os.listdir(folder), "the copy is gone once answered", os.listdir(folder))
    s2.end()


def damaged_file(t):
    """A data file that is not a database: the window says so in words, with
    the file's path and what to do, instead of waiting for its user."""
    check = t.check
    work = os.path.join(t.work, "damaged-file")
    with OwnProgram(t, work) as own:
        data = os.path.join(own.home, "com.tandrel.desktop")
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "dev.db"), "wb") as f:
            f.write(b"x" * 8192)
        s3 = own.start()
        check(s3 is not None, "a program on a damaged data file starts")
        if s3 is None:
            return
        said = wait_for(lambda: s3.js("const el = document.querySelector('[role=alert]'); return el ? el.innerText : ''"), 20) or ""
        check("数据文件已损坏" in said, "the window says the data file is damaged", said)
        check(os.path.join(data, "dev.db") in said, "the window names the file", said)
        check("备份" in said, "the window says to restore from a backup", said)
        check("not a database" not in said and "正在加载用户" not in s3.js("return document.body.innerText"),
              "no SQLite text and no endless loading line", said)


def own_program_steps(t, own, work):
    check = t.check
    home = own.home
    md = os.path.join(work, "被终止.md")
    with open(md, "w", encoding="utf-8") as f:
        f.write("# 被终止\n")
    # A note typed 1 s before SIGTERM keeps its text.
    s2 = own.start()
    check(s2 is not None, "a program of its own starts")
    if s2 is None:
        return
    made = s2.invoke("create_note", {"input": {"user_id": "local-default", "title": "终止前的笔记", "body": "第一行"}})
    note_id = ((made or {}).get("ok") or {}).get("id") or ""
    check(open_note(t, s2, note_id), "the note opens", s2.js("return location.pathname"))
    s2.click(s2.find_role("tab", "编辑"))
    type_at_end(s2, "最后一秒的字")
    check(wait_for(lambda: "最后一秒的字" in shown_text(s2), 3), "the note's editor holds the typed text",
          shown_text(s2)[-60:])
    time.sleep(1.0)
    check(terminated(t, s2), "SIGTERM ends the program")
    s2.end()
    body, raw = note_answer(t, home, note_id)
    check("最后一秒的字" in body, "a note typed 1 s before SIGTERM keeps the text", (note_id, raw[-400:]))

    # A Markdown file's unsaved edit at SIGTERM: a private recovery copy.
    s2 = own.start()
    check(s2 is not None and open_md(s2, md), "the program starts again and opens the file")
    type_at_end(s2, "\n终止时未保存")
    check(wait_for(lambda: "●未保存" in status_of(s2), 3), "the edit is unsaved", status_of(s2))
    check(terminated(t, s2), "SIGTERM ends the program with the edit unsaved")
    s2.end()
    folder = os.path.join(home, "com.tandrel.desktop", "recovery")
    copies = [os.path.join(folder, n) for n in os.listdir(folder)] if os.path.isdir(folder) else []
    check(len(copies) == 1, "one recovery copy is kept in the data folder", copies)
    if copies:
        check(stat.S_IMODE(os.stat(copies[0]).st_mode) == 0o600, "the copy is private (0600)",
              oct(os.stat(copies[0]).st_mode))
        check("终止时未保存" in open(copies[0], encoding="utf-8").read(), "the copy holds the unsaved text")
    check("终止时未保存" not in open(md, encoding="utf-8").read(), "the file itself is untouched")

    # Opened again: offered, and taken back.
    s2 = own.start()
    check(s2 is not None, "the program starts a third time")
    s2.set_dialog_answer(md)
    s2.click(s2.find("a.app-shell__menu-item[href='/notes']"))
    s2.click(s2.find_role("button", "📂 打开文件"))
    box = wait_for(lambda: s2.script_dialog(), 15)
    s2.set_dialog_answer(None)
    check(box is not None and box["text"].startswith("发现未保存的修改（") and box["text"].endswith("），恢复吗？"),
          "opening the file offers the kept text", box)
    if box:
        s2.press_script_dialog("click:确定")
    check(wait_for(lambda: "终止时未保存" in shown_text(s2), 10), "确定 brings the kept text back into the editor",
          shown_text(s2)[-60:])
    check("●未保存" in status_of(s2), "the text taken back is unsaved until saved", status_of(s2))
    check(not os.listdir(folder), "the copy is gone once answered", os.listdir(folder))
    s2.click(s2.find_role("button", "💾 保存"))
    check(wait_for(lambda: "●未保存" not in status_of(s2), 5), "the text taken back saves", status_of(s2))
    check("终止时未保存" in open(md, encoding="utf-8").read(), "the file holds the text taken back")
    check(quit_over_bus(own.address) == 0, "the program accepts quit with nothing unsaved")
    check(wait_for(lambda: not alive(s2.pid), 15), "with nothing unsaved quitting asks nothing")
    s2.end()

    # Sign-in details typed in 设置: quitting asks about them, and an end
    # that cannot ask writes no copy of them anywhere (a password never
    # reaches the disk).
    s2 = own.start()
    check(s2 is not None, "the program starts a fourth time")
    s2.click(s2.find("a.app-shell__menu-item[href='/settings']"))
    email, password = s2.find("#cloud-email", 15), s2.find("#cloud-password", 15)
    s2.type(email, "quit-check@example.com")
    s2.type(password, SECRET)
    check(wait_for(lambda: s2.js("return arguments[0].value", password) == SECRET, 5), "the sign-in form holds the typed password")
    check(quit_over_bus(own.address) == 0, "the quit action is accepted with sign-in details typed")
    box = wait_for(lambda: s2.script_dialog(), 10)
    check(box is not None and box.get("text") == QUESTION, "quitting with typed sign-in details asks", box)
    if box:
        s2.press_script_dialog("click:取消")
    time.sleep(1.0)
    check(alive(s2.pid) and s2.js("return arguments[0].value", email) == "quit-check@example.com",
          "取消 keeps the program running with the typed details")
    check(terminated(t, s2), "SIGTERM ends the program with sign-in details typed")
    s2.end()
    check(not (os.path.isdir(folder) and os.listdir(folder)), "no recovery copy is kept of sign-in details",
          os.listdir(folder) if os.path.isdir(folder) else None)
    holding = []
    for root, _dirs, files in os.walk(home):
        for n in files:
            try:
                with open(os.path.join(root, n), "rb") as f:
                    if SECRET.encode() in f.read():
                        holding.append(os.path.join(root, n))
            except OSError:
                pass
    check(not holding, "no file of the data folder holds the typed password", holding)


def interaction_edit(t, own):
    """An interaction edited in place at SIGTERM: its page, opened again by
    clicks, opens the editor and offers the kept edit back."""
    check = t.check
    s2 = own.start()
    check(s2 is not None, "the program starts a fifth time")
    if s2 is None:
        return
    cid = ((s2.invoke("create_contact", {"input": {"user_id": "local-default", "nickname": "终止前联系人"}}) or {}).get("ok") or {}).get("id")
    s2.invoke("create_interaction", {"input": {"user_id": "local-default", "contact_id": cid, "summary": "终止前的通话",
                                               "occurred_at": "2026-12-01T02:00:00.000Z"}})

    def open_interaction():
        s2.nav("联系人")
        s2.click_link("/contacts/%s" % cid)
        s2.click_link("/interactions/", "终止前的通话")
        return s2.wait_path("/interactions/")

    check(open_interaction(), "the interaction opens from its contact's page by clicks", s2.path())
    s2.press("编辑")
    summary = s2.find("#interaction-summary", 10)
    s2.click(summary)
    s2.chord(CTRL, END)
    s2.type(summary, "，终止时没保存")
    check(wait_for(lambda: "终止时没保存" in (s2.js("return arguments[0].value", summary) or ""), 5), "the edit holds the typed text")
    check(terminated(t, s2), "SIGTERM ends the program with the interaction's edit unsaved")
    s2.end()

    s2 = own.start()
    check(s2 is not None, "the program starts a sixth time")
    if s2 is None:
        return
    open_interaction()
    box = wait_for(lambda: s2.script_dialog(), 15)
    check(box is not None and box["text"].startswith("发现未保存的修改（"), "the interaction's page offers the kept edit", box)
    if box:
        s2.press_script_dialog("click:确定")
    def summary_shown():
        return s2.js("const el = document.querySelector('#interaction-summary'); return el ? el.value : ''") or ""
    # The editor opens on the stored text and takes the kept one back once answered.
    wait_for(lambda: "终止时没保存" in summary_shown(), 10)
    check(summary_shown() == "终止前的通话，终止时没保存", "确定 opens the editor with the kept edit", summary_shown())
    s2.end()


def run(t):
    shared_program(t)
    own_program(t)


LONG_NOTE_CHARS = 1000000


def long_note_at_quit(t, own):
    """A 1,000,000-character note typed into 1 s before quitting: its save
    takes longer than the page's flush is waited for, so it counts as
    unsaved until stored (quitting asks, 保存 waits for it); nothing typed is
    lost."""
    check = t.check
    s2 = own.start()
    check(s2 is not None, "the program starts with a long note to type into")
    if s2 is None:
        return
    line = "很长的笔记中的一行，" * 9 + "\n"
    body = (line * (LONG_NOTE_CHARS // len(line) + 1))[:LONG_NOTE_CHARS]
    made = s2.invoke("create_note", {"input": {"user_id": "local-default", "title": "很长的笔记", "body": body}})
    note_id = ((made or {}).get("ok") or {}).get("id") or ""
    check(note_id and open_note(t, s2, note_id), "the long note opens by clicks", s2.js("return location.pathname"))
    s2.click(s2.find_role("tab", "编辑"))
    editor = s2.find(".md-editor-host .cm-content", 30)
    check(editor is not None, "the long note's editor shows")
    if editor is None:
        return
    s2.click(editor)
    s2.chord(CTRL, END)
    s2.type(editor, "长笔记最后的字")
    check(wait_for(lambda: "长笔记最后的字" in shown_text(s2), 10), "the editor holds the typed words", shown_text(s2)[-60:])
    time.sleep(1.0)
    check(quit_over_bus(own.address) == 0, "the quit action is accepted 1 s after typing")
    # Stored within the page's wait, the program just ends; still on its
    # way, the quit asks, and 保存 waits for the save.
    ended = wait_for(lambda: not alive(s2.pid) or s2.script_dialog(), 30)
    box = ended if isinstance(ended, dict) else None
    if box:
        check(box.get("text") == QUESTION, "a save still on its way is asked about at quit", box)
        s2.press_script_dialog("click:保存")
    check(wait_for(lambda: not alive(s2.pid), 60), "the program ends once the long note is stored",
          "asked" if box else "not asked")
    s2.end()
    stored, raw = note_answer(t, own.home, note_id)
    check(stored.endswith("长笔记最后的字") and len(stored) == LONG_NOTE_CHARS + len("长笔记最后的字"),
          "nothing typed into the 1,000,000-character note is lost at quit", (len(stored), stored[-20:], raw[-200:]))


HOLDER = """
import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], timeout=30, isolation_level=None)
c.execute("BEGIN IMMEDIATE")
print("held", flush=True)
sys.stdin.read()
"""


def note_at_term_while_held(t, own):
    """A note typed into while another program holds the data file, then
    SIGTERM: its save cannot be stored, so the text is kept as a recovery
    copy and offered when the note is opened at the next start."""
    check = t.check
    s2 = own.start()
    check(s2 is not None, "the program starts with a note to type into while the data file is held")
    if s2 is None:
        return
    made = s2.invoke("create_note", {"input": {"user_id": "local-default", "title": "文件被占用时的笔记", "body": "第一行\n"}})
    note_id = ((made or {}).get("ok") or {}).get("id") or ""
    check(note_id and open_note(t, s2, note_id), "the note opens by clicks", s2.js("return location.pathname"))
    s2.click(s2.find_role("tab", "编辑"))
    db = os.path.join(own.home, "com.tandrel.desktop", "dev.db")
    holder = subprocess.Popen(["python3", "-c", HOLDER, db], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    try:
        check(holder.stdout.readline().strip() == "held", "another program holds the data file's write lock")
        type_at_end(s2, "占用时打的字")
        check(wait_for(lambda: "占用时打的字" in shown_text(s2), 5), "the editor holds the typed text", shown_text(s2)[-60:])
        time.sleep(1.0)
        check(terminated(t, s2), "SIGTERM ends the program while the data file is held")
        s2.end()
    finally:
        holder.stdin.close()
        holder.wait(10)
    body, raw = note_answer(t, own.home, note_id)
    folder = os.path.join(own.home, "com.tandrel.desktop", "recovery")
    copies = [os.path.join(folder, n) for n in os.listdir(folder)] if os.path.isdir(folder) else []
    check(len(copies) == 1 and "占用时打的字" in open(copies[0], encoding="utf-8").read(),
          "the unstored text is kept as one recovery copy", (copies, body[-40:]))

    s2 = own.start()
    check(s2 is not None, "the program starts again once the data file is free")
    if s2 is None:
        return
    check(open_note(t, s2, note_id), "the note opens by clicks at the next start")
    box = wait_for(lambda: s2.script_dialog(), 20)
    check(box is not None and box["text"].startswith("发现未保存的修改（"), "opening the note offers the kept text", box)
    if box:
        s2.press_script_dialog("click:确定")
    s2.click(s2.find_role("tab", "编辑"))
    check(wait_for(lambda: "占用时打的字" in shown_text(s2), 10), "确定 puts the text back into the note",
          shown_text(s2)[-60:])
    check(not os.listdir(folder), "the copy is gone once answered", os.listdir(folder))
    check(quit_over_bus(own.address) == 0, "the program quits with the text taken back")
    box = wait_for(lambda: not alive(s2.pid) or s2.script_dialog(), 30)
    if isinstance(box, dict):
        s2.press_script_dialog("click:保存")
    check(wait_for(lambda: not alive(s2.pid), 30), "the program ends")
    s2.end()
    body, raw = note_answer(t, own.home, note_id)
    check(body.count("占用时打的字") == 1, "the text taken back is stored once", (body, raw[-200:]))


def md_copy_of_renamed_file(t, own):
    """A Markdown file's edit kept at SIGTERM, the file then renamed: the
    notes page lists the kept edit, and 另存为… writes it to a file the user
    chooses and opens it."""
    check = t.check
    folder = os.path.join(own.home, "com.tandrel.desktop", "recovery")
    md = os.path.join(t.work, "quit-own", "会改名.md")
    with open(md, "w", encoding="utf-8") as f:
        f.write("# 会改名\n")
    s2 = own.start()
    check(s2 is not None and open_md(s2, md), "the program starts and opens a file that will be renamed")
    type_at_end(s2, "\n改名前没保存")
    check(wait_for(lambda: "●未保存" in status_of(s2), 3), "the edit is unsaved", status_of(s2))
    check(terminated(t, s2), "SIGTERM ends the program with the edit unsaved")
    s2.end()
    os.rename(md, md.replace("会改名", "改了名"))
    check(len(os.listdir(folder)) == 1, "the edit is kept as a recovery copy", os.listdir(folder))

    s2 = own.start()
    check(s2 is not None, "the program starts again after the file was renamed")
    if s2 is None:
        return
    s2.click(s2.find("a.app-shell__menu-item[href='/notes']"))
    listed = s2.find("section[aria-label='未保存的文件修改']", 20)
    check(listed is not None and "会改名.md" in (s2.js("return arguments[0].innerText", listed) or ""),
          "the notes page lists the edit kept for the renamed file")
    found = os.path.join(t.work, "quit-own", "找回的修改.md")
    s2.set_dialog_answer(found)
    s2.click(s2.find_role("button", "另存为 会改名.md"))
    check(wait_for(lambda: os.path.basename(found) in status_of(s2), 15), "另存为… opens the file it wrote", status_of(s2))
    s2.set_dialog_answer(None)
    check(os.path.exists(found) and "改名前没保存" in open(found, encoding="utf-8").read(),
          "the chosen file holds the kept edit")
    check(not os.listdir(folder), "the copy is gone once saved elsewhere", os.listdir(folder))
    s2.end()

