"""Markdown files from the disk: the shell's scripted file dialog; a GBK file
handed over by a second launch opens clean, takes an edit and is saved back
as GBK; a converted .html beside an existing .md asks before overwriting it,
and dismissing the question leaves the file as it was; a 50 MB file is
refused at once in words; a file changed since it went into the note
library asks with three buttons, not a code to type."""
import os
from harness import wait_for

CTRL, ENTER, END = "\ue009", "\ue007", "\ue010"
GBK_TEXT = "# 会议纪要\n\n今天和老王讨论了项目进度，下周继续跟进合同细节。\n客户希望在月底之前看到第一版方案。\n"


def run(t):
    s, check = t.s, t.check
    folder = os.path.join(t.work, "md-files")
    os.makedirs(folder, exist_ok=True)

    def path():
        return s.js("return location.pathname + location.search")

    def status():
        return s.js("const el = document.querySelector('[aria-label=\"文件状态\"]');"
                    "return el ? el.textContent : ''") or ""

    # The scripted dialog: a path, then cancelled, read afresh on each call.
    chosen = os.path.join(folder, "chosen.md")
    s.set_dialog_answer(chosen)
    check(s.invoke("open_md_dialog", {}) == {"ok": chosen}, "the scripted open dialog answers the path")
    s.set_dialog_answer("")
    check(s.invoke("save_md_dialog", {"default_name": "x.md"}) == {"ok": None},
          "an empty scripted answer is a cancelled dialog")

    # A GBK file from a second launch.
    gbk = os.path.join(folder, "纪要.md")
    with open(gbk, "wb") as f:
        f.write(GBK_TEXT.encode("gbk"))
    check(s.launch_again(gbk) == 0, "a second launch with the file ends with status 0")
    opened = wait_for(lambda: "纪要.md" in status() and "gbk" in status().lower(), 10)
    check(opened, "the file opens in the Markdown editor", (path(), status()))
    check("· gbk" in status(), "the status names the file's encoding \"gbk\"", status())
    check("●未保存" not in status(), "opening the file is not an edit", status())
    editor = s.find(".md-editor-host .cm-content")
    check(editor is not None, "the editor shows the file")
    if editor:
        s.click(editor)
        s.chord(CTRL, END)
        s.type(editor, "补充：合同已签。" + ENTER)
        check(wait_for(lambda: "●未保存" in status(), 3), "an edit marks the file unsaved", status())
        s.chord(CTRL, "s")
        check(wait_for(lambda: "●未保存" not in status(), 5), "Ctrl+S saves the file", status())
        raw = open(gbk, "rb").read()
        try:
            decoded = raw.decode("gbk")
        except UnicodeDecodeError:
            decoded = None
        check(decoded is not None and "补充：合同已签。" in decoded and decoded.startswith("# 会议纪要"),
              "the file on disk is still GBK and holds the edit", raw[:80])

        # Unsaved text and another file from a second launch: the leave question.
        opened_at = path()
        s.type(editor, "未保存的一行")
        check(wait_for(lambda: "●未保存" in status(), 3), "a second edit marks the file unsaved", status())
        other = os.path.join(folder, "另一个.md")
        with open(other, "w", encoding="utf-8") as f:
            f.write("# 另一个文件\n")
        s.launch_again(other)
        question = wait_for(lambda: s.alert_text(), 5)
        check(question == "有未保存的修改，确定离开吗？", "a file from a second launch asks before leaving unsaved text",
              question)
        if question:
            s.dismiss_alert()
        check(path() == opened_at and "●未保存" in status(), "declining keeps the unsaved file open", (path(), status()))
        s.chord(CTRL, "s")
        check(wait_for(lambda: "●未保存" not in status(), 5), "the kept text saves", status())
        check("未保存的一行" in open(gbk, "rb").read().decode("gbk", "replace"), "the kept text reached the file")

        # Changed outside while open: a second launch on the same file reads
        # it again; a save over a later outside change asks first.
        def outside(text):
            with open(gbk, "wb") as f:
                f.write(text.encode("gbk"))
            st = os.stat(gbk)
            os.utime(gbk, ns=(st.st_atime_ns, st.st_mtime_ns + 2_000_000_000))

        def shown():
            return s.js("const el = document.querySelector('.md-editor-host .cm-content'); return el ? el.innerText : ''") or ""

        outside("# 会议纪要\n\n外部改过的一行。\n")
        check(s.launch_again(gbk) == 0, "a second launch on the open file ends with status 0")
        check(wait_for(lambda: "外部改过的一行" in shown(), 10), "a second launch on the open file reads it again",
              shown()[:200])
        check("●未保存" not in status(), "the text read again is clean", status())
        editor = s.find(".md-editor-host .cm-content")
        s.click(editor)
        s.chord(CTRL, END)
        s.type(editor, "我的补充")
        check(wait_for(lambda: "●未保存" in status(), 3), "an edit of the re-read text marks it unsaved", status())
        outside("# 会议纪要\n\n又被别的程序改了。\n")
        # The question opens while the save runs: the click comes from a
        # timer, so no driver command is held open by it.
        save_later = lambda: s.js("setTimeout(() => [...document.querySelectorAll('button')]"
                                  ".find(b => b.textContent.includes('💾 保存')).click(), 0)")
        save_later()
        question = wait_for(lambda: s.alert_text(), 5)
        check(question == "文件已在外部修改，仍要覆盖吗？", "a save over a file changed outside asks first", question)
        if question:
            s.dismiss_alert()
        check("又被别的程序改了" in open(gbk, "rb").read().decode("gbk", "replace"),
              "declining leaves the outside change on disk")
        check("●未保存" in status(), "declining keeps the edit unsaved", status())
        save_later()
        question = wait_for(lambda: s.alert_text(), 5)
        if question:
            s.accept_alert()
        check(wait_for(lambda: "●未保存" not in status(), 5), "accepting saves", status())
        check("我的补充" in open(gbk, "rb").read().decode("gbk", "replace"), "accepting writes the editor's text")

    # A converted document beside an existing .md asks before overwriting it.
    html = os.path.join(folder, "报告.html")
    sibling = os.path.join(folder, "报告.md")
    with open(html, "w", encoding="utf-8") as f:
        f.write("<html><body><h1>季度报告</h1><p>收入增长。</p></body></html>")
    with open(sibling, "w", encoding="utf-8") as f:
        f.write("已有的笔记，不可丢失。\n")
    before = open(sibling, "rb").read()
    s.set_dialog_answer(html)
    s.click(s.find_role("button", "📂 打开 .md"))
    converted = wait_for(lambda: s.find("[aria-label='转换说明']", 1), 20)
    check(converted, "opening the .html converts it beside itself", path())
    check(s.find_role("button", "打开已有 .md", 5) is not None, "the banner offers the existing .md")
    editor = s.find(".md-editor-host .cm-content")
    if editor:
        check(wait_for(lambda: "季度报告" in (s.text(editor) or ""), 5), "the converted text is in the editor")
        # Ctrl+S sent from a timer: the question it opens would hold up a
        # WebDriver key action until the action's own time-out.
        s.js("setTimeout(() => document.querySelector('.md-editor-host .cm-content').dispatchEvent("
             "new KeyboardEvent('keydown', {key: 's', code: 'KeyS', keyCode: 83, ctrlKey: true, bubbles: true,"
             " cancelable: true})), 50)")
        question = wait_for(lambda: s.alert_text(), 5)
        check(question == "覆盖已有文件 %s？" % sibling, "saving asks before overwriting the existing .md", question)
        if question:
            s.dismiss_alert()
        check(open(sibling, "rb").read() == before, "dismissing the question leaves the existing .md unchanged")
    s.set_dialog_answer(None)

    # A file that cannot be read: the failure shows and no editor is offered,
    # so nothing can be typed that would have nowhere to go.
    missing = os.path.join(folder, "不存在.md")
    s.set_dialog_answer(missing)
    s.click(s.find_role("button", "📂 打开 .md"))
    failed = wait_for(lambda: "打开失败" in (s.body_text() or ""), 10)
    s.set_dialog_answer(None)
    check("/md-editor" == path(), "the editor's address names no file", path())
    check(failed, "a file that is not there shows the open failure")
    check(failed and s.js("return document.querySelector('.md-editor-host') === null"),
          "no editor is offered for a file that could not be read")

    # A 50 MB file handed over on the command line: refused before it is
    # read, in words, and the page goes on answering.
    huge = os.path.join(folder, "巨大.md")
    with open(huge, "w", encoding="utf-8") as f:
        line = "# 标题\n\n很长的一段文字，反复出现。" * 40 + "\n"
        for _ in range((50 << 20) // len(line.encode("utf-8")) + 1):
            f.write(line)
    check(s.launch_again(huge) == 0, "a second launch with a 50 MB file ends with status 0")
    refused = wait_for(lambda: "文件过大（超过 5 MB），无法在编辑器中打开" in (s.body_text() or ""), 5)
    check(refused, "a 50 MB file is refused in words at once", (s.body_text() or "")[:200])
    check(s.js("return document.querySelector('.md-editor-host') === null"),
          "no editor is offered for a file too large to open")
    check(s.find_role("button", "📂 打开 .md", 1) is not None, "the page still answers after the refusal")

    reimport(t, folder, path, status)


def reimport(t, folder, path, status):
    s, check = t.s, t.check
    user_id = s.invoke("get_local_user")["ok"]["id"]
    plan = os.path.join(folder, "方案.md")
    with open(plan, "w", encoding="utf-8") as f:
        f.write("# 方案\n\n第一版。\n")
    check(s.launch_again(plan) == 0, "a second launch opens the plan")
    check(wait_for(lambda: "方案.md" in status() and "KB" in status(), 10), "the plan opens", status())
    s.click(s.find_role("button", "📥 转存为笔记"))
    first = wait_for(lambda: (path() or "") if (path() or "").startswith("/notes/") else None, 10)
    check(first, "转存为笔记 puts a new file into the library", path())

    with open(plan, "w", encoding="utf-8") as f:
        f.write("# 方案\n\n第二版。\n")
    st = os.stat(plan)
    os.utime(plan, ns=(st.st_atime_ns, st.st_mtime_ns + 5_000_000_000))
    check(s.launch_again(plan) == 0, "a second launch opens the changed plan")
    check(wait_for(lambda: "方案.md" in status() and (path() or "").startswith("/md-editor"), 10), "the plan opens again", path())
    s.click(s.find_role("button", "📥 转存为笔记"))
    box = s.find_role("dialog", "文件已被外部修改", 10)
    check(box is not None, "importing a file changed since its import asks in the program's own box")
    if box is None:
        return
    check(s.script_dialog() is None, "no text prompt opens")
    buttons = s.js("return [...arguments[0].querySelectorAll('button')].map(b => b.textContent)", box)
    check(buttons == ["覆盖", "另存为新笔记", "跳过", "取消"], "the question offers 覆盖 / 另存为新笔记 / 跳过 and 取消", buttons)
    s.screenshot("md-reimport-question.png")
    s.press("另存为新笔记")
    second = wait_for(lambda: (path() or "") if (path() or "").startswith("/notes/") and path() != first else None, 10)
    check(second, "另存为新笔记 opens a new note", path())
    check(s.wait_text("第二版", 10), "the new note holds the changed text", (s.body_text() or "")[:200])
