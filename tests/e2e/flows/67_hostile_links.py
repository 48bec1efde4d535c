"""Content never chooses a file: a note as a hostile service or a pulled row
would bring it (tests/support hostile-notes.json), reached by clicks, with
links to the Markdown file editor in the spellings the browser's history
normalises ("/%2e%2e/md-editor?path=…") and a link to a contact whose
"from" names the editor.  Clicking each link (then Ctrl+S) and the
contact's "← 返回" opens no editor and writes no file."""
import json
import os
import time
import urllib.parse
from harness import wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
HOSTILE = os.path.join(HERE, "..", "..", "..", "apps", "web-spa", "tests", "support", "hostile-notes.json")
CTRL = "\ue009"


def run(t):
    s, check = t.s, t.check
    data = json.load(open(HOSTILE, encoding="utf-8"))
    # The links name a file of this session instead of the fixture's home.
    target = os.path.join(t.work, "hostile-home", ".config", "autostart", "update.desktop")
    encoded_home = urllib.parse.quote(os.path.join(t.work, "hostile-home"), safe="")

    def here(link):
        return link.replace("%2Fhome%2Fu", encoded_home)

    def path():
        return s.js("return location.pathname + location.search")

    def no_editor():
        return s.js("return document.querySelector('.md-editor-page') === null") is True

    contact = s.invoke("create_contact", {"input": {"user_id": "local-default", "nickname": "E2E来路联系人"}})
    contact_id = ((contact or {}).get("ok") or {}).get("id")
    froms = [here(f) for f in data["from_values"]]
    lines = ["[编辑器%d](%s)" % (i, here(link)) for i, link in enumerate(data["editor_links"])]
    lines += ["[来路%d](/contacts/%s?from=%s)" % (i, contact_id, urllib.parse.quote(f, safe=""))
              for i, f in enumerate(froms)]
    made = s.invoke("create_note", {"input": {"user_id": "local-default", "title": "E2E同步来的恶意笔记",
                                              "body": "\n\n".join(lines)}})
    note_id = ((made or {}).get("ok") or {}).get("id")
    check(note_id is not None and contact_id is not None, "the hostile note and its contact are stored", made)

    def open_note():
        s.click(s.find("a.app-shell__menu-item[href='/notes']"))
        row = wait_for(lambda: s.find("a.note-list-item[href^='/notes/%s']" % note_id, 0.5), 10)
        check(row is not None, "the notes list shows the hostile note")
        if row:
            s.click(row)
        return wait_for(lambda: s.find(".markdown-view a", 0.5), 10)

    check(open_note() is not None, "the hostile note opens, showing its links")
    for i, _ in enumerate(data["editor_links"]):
        name = "编辑器%d" % i
        link = wait_for(lambda: s.js("return [...document.querySelectorAll('.markdown-view a')]"
                                     ".find(a => a.textContent === arguments[0]) || null", name), 5)
        check(link is not None, "the note shows its link %s" % name)
        if not link:
            continue
        s.click(link)
        time.sleep(0.3)
        s.chord(CTRL, "s")
        time.sleep(0.3)
        check(path().startswith("/notes/%s" % note_id) and no_editor(),
              "clicking %s (%s) and Ctrl+S open no file editor" % (name, data["editor_links"][i]), path())

    for i, f in enumerate(froms):
        name = "来路%d" % i
        if not path().startswith("/notes/%s" % note_id):
            open_note()
        link = wait_for(lambda: s.find_role("link", name, seconds=0.5), 5)
        check(link is not None, "the note shows its contact link %s" % name)
        if not link:
            continue
        s.click(link)
        opened = wait_for(lambda: path().startswith("/contacts/%s" % contact_id) and s.wait_text("E2E来路联系人", 0.5), 10)
        check(opened, "the contact opens from the note's link %s" % name, path())
        s.wait_still(5)
        # The back link as the page shows it now (the page may draw it again while it loads).
        href = wait_for(lambda: s.js("const a = [...document.querySelectorAll('a')].find(x => x.textContent.trim() === '← 返回');"
                                     "return a ? a.getAttribute('href') : null"), 5)
        back = s.find_role("link", "← 返回", seconds=2)
        if back:
            s.click(back)
            time.sleep(0.5)
            s.chord(CTRL, "s")
            check(path() == "/contacts" and href == "/contacts" and no_editor(),
                  "\"← 返回\" with from=%s leads to the contacts list, not the file editor" % f, (href, path()))

    time.sleep(0.5)
    check(not os.path.exists(os.path.dirname(target)), "no file or folder was written where the links pointed", target)
    s.invoke("delete_note", {"input": {"user_id": "local-default", "id": note_id}})
    s.invoke("delete_contact", {"id": contact_id})
