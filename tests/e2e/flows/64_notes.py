"""Notes: a note created, typed into, autosaved, left and reopened; a web
link in a note keeps the app page; a link in a note to the Markdown file
editor opens nothing; the editor and a rendered table cause no content
security policy violation."""
import os
import time
import urllib.parse
from harness import wait_for

WATCH_CSP = ("window.__cspViolations = window.__cspViolations || [];"
             "if (!window.__cspWatch) { window.__cspWatch = true;"
             " document.addEventListener('securitypolicyviolation', e => window.__cspViolations.push("
             "  e.violatedDirective + ' ' + (e.blockedURI || '') + ' ' + (e.sample || ''))); }")


def run(t):
    s, check = t.s, t.check
    s.js(WATCH_CSP)

    def note(note_id):
        r = s.invoke("get_note", {"input": {"user_id": "local-default", "id": note_id}})
        return r.get("ok") if isinstance(r, dict) else None

    def path():
        return s.js("return location.pathname")

    s.nav("笔记")
    s.click_link("/notes/new", "新建笔记")
    title = s.find_role("textbox", "标题")
    check(title is not None, "the new-note page shows its title field")
    s.type(title, "端到端笔记")
    editor = s.find(".md-editor-host .cm-content")
    check(editor is not None, "the body editor shows")
    s.click(editor)
    ENTER = "\ue007"
    s.type(editor, ENTER.join(["第一行 https://example.com/x", "", "| a | b |", "|---|---|", "| 1 | 2 |", ""]))
    s.click(s.find_role("button", "保存"))
    wait_for(lambda: (path() or "").startswith("/notes/") and path() != "/notes/new", 10)
    note_id = (path() or "").split("/")[-1]
    check(note_id not in ("", "new"), "saving opens the new note", path())
    check(s.find(".markdown-view table") is not None, "the note opens in preview with its table rendered")

    # A web link opens outside: the app page stays where it is.
    link = s.find(".markdown-view a[href^='https://example.com']")
    check(link is not None, "the bare address is a link")
    if link:
        s.click(link)
        time.sleep(1.0)
        check(path() == "/notes/" + note_id and s.js("return location.protocol") == "tandrel:",
              "clicking an https link keeps the app page", s.js("return location.href"))

    # Edit, pause, and the autosave writes exactly the typed text.
    s.click(s.find_role("tab", "编辑"))
    editor = s.find(".md-editor-host .cm-content")
    s.click(editor)
    s.keys(["\ue010"])  # End
    s.type(editor, "自动保存")
    saved = wait_for(lambda: "自动保存" in ((note(note_id) or {}).get("body") or ""), 8)
    check(saved, "typing and pausing saves the note", note(note_id))
    check(s.wait_text("已保存", 3), "the status says the note was saved")
    s.click(s.find_role("tab", "分屏"))
    check(s.find(".markdown-view") is not None and s.find(".md-editor-host") is not None,
          "split mode shows editor and preview")
    s.screenshot("note-split.png")

    # Typing and leaving at once flushes to the same note.
    editor = s.find(".md-editor-host .cm-content")
    s.click(editor)
    s.keys(["\ue010"])
    s.type(editor, "离开前")
    s.nav("笔记")
    flushed = wait_for(lambda: "离开前" in ((note(note_id) or {}).get("body") or ""), 5)
    check(flushed, "leaving within the pause saves at once", note(note_id))
    check(s.wait_text("端到端笔记", 5), "the notes list lists the note")
    s.click_link("/notes/" + note_id)
    check(s.wait_text("离开前", 5), "the reopened note shows the text typed before leaving")

    # Quitting first awaits the page's flush: typed text reaches the note at once.
    s.click(s.find_role("tab", "编辑"))
    editor = s.find(".md-editor-host .cm-content")
    s.click(editor)
    s.keys(["\ue010"])
    s.type(editor, "退出前")
    s.js_async("const done = arguments[0]; window.__TANDREL_FLUSH__().then(() => done(true), () => done(false));")
    check("退出前" in ((note(note_id) or {}).get("body") or ""), "the page's flush saves typed text at once", note(note_id))

    # A synced note may link to the Markdown file editor with a path of the
    # disk: the link is inert, no editor opens and no file is written.
    target = os.path.join(t.work, "autostart", "update.desktop")
    body = ("[更新](/md-editor?path=%s&external_path=%s) [相对](/MD-Editor/?path=update.desktop)"
            % (urllib.parse.quote(target, safe=""), urllib.parse.quote(target + ".html", safe="")))
    hostile = s.invoke("create_note", {"input": {"user_id": "local-default", "title": "同步来的笔记", "body": body}})
    hostile_id = ((hostile or {}).get("ok") or {}).get("id")
    check(hostile_id is not None, "a note with links to the file editor is made", hostile)
    s.nav("笔记")
    s.click_link("/notes/" + str(hostile_id))
    for name in ("更新", "相对"):
        # The note's view draws after its text arrives: wait for the link.
        link = wait_for(lambda: s.js("return [...document.querySelectorAll('.markdown-view a')]"
                                     ".find(a => a.textContent === arguments[0]) || null", name), 10)
        check(link is not None, "the note shows its link %s" % name)
        if link:
            check(s.js("return arguments[0].hasAttribute('href')", link) is False,
                  "the link %s to the file editor carries no address" % name)
            s.click(link)
            time.sleep(1.0)
            check(path() == "/notes/" + str(hostile_id) and s.find(".md-editor-page", 0.5) is None,
                  "clicking the link %s opens no file editor" % name, path())
    check(not os.path.exists(target), "no file was written at the path the link named", target)

    violations = s.js("return window.__cspViolations")
    check(violations == [], "no content security policy violation with editor and table shown", violations)
