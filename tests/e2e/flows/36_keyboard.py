"""The keyboard at the edges: at 800 px the drawer opened with ☰ takes the
focus, keeps Tab inside and gives it back to ☰ on Esc; at 600 px the 更多
sheet does the same; the graph's ＋ dialog takes the focus, a node reached
by Tab wears its ring and Enter opens it; the avatar crop takes the focus
and a drag that ends outside the picture selects no text; in the Markdown
file editor Tab says how to leave, an indent taken back leaves the file
unmodified, and Esc then Tab leaves the editor.  Shift+Tab (which the web view reports
with no key name) walks round the palette and quick capture and never out
of them.  取消 on the contact form
asks the one leave question over typed text and goes back to the contact's
page it was opened from."""
import os, time
from harness import png_bytes, wait_for

TAB, ESC, SHIFT, ENTER = "\ue004", "\ue00c", "\ue008", "\ue007"
INSIDE = "return !!document.activeElement && !!document.activeElement.closest(arguments[0])"


def run(t):
    s, check = t.s, t.check
    invoke = s.invoke
    user_id = invoke("get_local_user")["ok"]["id"]
    before = s.req("GET", "/window/rect")
    try:
        narrow(t)
    finally:
        s.req("POST", "/window/rect", {"width": before["width"], "height": before["height"]})
        wait_for(lambda: s.js("return innerWidth") > 900, 5)

    contact = invoke("create_contact", {"input": {"user_id": user_id, "nickname": "键盘老林"}})["ok"]
    invoke("create_note", {"input": {"user_id": user_id, "title": "键盘笔记", "body": "正文",
                                     "entity_links": [{"entity_type": "contact", "entity_id": contact["id"]}]}})
    shift_tab(t)
    graph(t)
    crop(t)
    cancel(t)
    editor(t)


def narrow(t):
    s, check = t.s, t.check
    s.nav("今天")
    s.req("POST", "/window/rect", {"width": 800, "height": 700})
    check(wait_for(lambda: s.js("return innerWidth") <= 800, 5), "the window is 800 px wide", s.js("return innerWidth"))
    menu = s.find_role("button", "打开菜单", 5)
    check(menu is not None, "at 800 px the frame offers ☰")
    if menu is None:
        return
    # The sidebar becomes the drawer as the window narrows, hidden once it has slid out.
    wait_for(lambda: s.js("return getComputedStyle(document.querySelector('.app-shell__sidebar')).visibility") == "hidden", 3)
    s.js("arguments[0].focus()", menu)
    s.keys([TAB])
    check(not s.js(INSIDE, ".app-shell__sidebar"), "the closed drawer is out of Tab's reach")
    s.click(menu)
    check(wait_for(lambda: s.js(INSIDE, ".app-shell__sidebar"), 3), "the open drawer takes the focus")
    stayed = True
    for _ in range(16):
        s.keys([TAB])
        stayed = stayed and s.js(INSIDE, ".app-shell__sidebar")
    check(stayed, "Tab stays inside the open drawer")
    s.screenshot("keyboard-drawer-800.png")
    s.keys([ESC])
    closed = wait_for(lambda: "app-shell--drawer-open" not in s.js("return document.querySelector('.app-shell').className"), 3)
    check(closed, "Esc closes the drawer")
    check(s.js("return document.activeElement?.getAttribute('aria-label')") == "打开菜单", "the focus goes back to ☰",
          s.js("return document.activeElement?.outerHTML.slice(0, 80)"))

    s.req("POST", "/window/rect", {"width": 600, "height": 700})
    check(wait_for(lambda: s.js("return innerWidth") <= 600, 5), "the window is 600 px wide", s.js("return innerWidth"))
    more = s.find_role("button", "打开更多", 5)
    check(more is not None, "at 600 px the bottom bar offers 更多")
    if more is None:
        return
    s.click(more)
    check(wait_for(lambda: s.js(INSIDE, "[role=dialog][aria-label='更多']"), 3), "the 更多 sheet takes the focus")
    s.keys([ESC])
    check(wait_for(lambda: s.find_role("dialog", "更多", 0.2) is None, 3), "Esc closes the 更多 sheet")
    check(s.js("return document.activeElement?.getAttribute('aria-label')") == "打开更多", "the focus goes back to 更多")


def shift_tab(t):
    s, check = t.s, t.check
    s.nav("今天")
    s.js("window.__shiftTabKeys = []; document.addEventListener('keydown', e => {"
         " if (e.shiftKey && e.code === 'Tab') window.__shiftTabKeys.push(e.key) }, true)")

    def walk(label):
        inside = "[role=dialog][aria-label='%s']" % label
        stayed = True
        for _ in range(12):
            s.chord(SHIFT, TAB)
            stayed = stayed and s.js(INSIDE, inside)
        return stayed

    s.open_palette()
    check(wait_for(lambda: s.js(INSIDE, "[role=dialog][aria-label='搜索']"), 5), "the palette takes the focus")
    s.type(s.find("[role=dialog] input[aria-label='搜索关键词']", 5), "键盘")
    check(walk("搜索"), "Shift+Tab stays inside the palette", s.js("return document.activeElement?.outerHTML.slice(0, 100)"))
    t.info("keys the web view reported for Shift+Tab: %s" % sorted(set(s.js("return window.__shiftTabKeys") or [])))
    s.keys([ESC])
    check(wait_for(lambda: s.find_role("dialog", "搜索", 0.2) is None, 3), "Esc closes the palette")

    s.js("document.activeElement && document.activeElement.blur && document.activeElement.blur()")
    s.keys(["\\"])
    check(s.find_role("dialog", "快速记录", 5) is not None, '"\\" opens quick capture')
    check(walk("快速记录"), "Shift+Tab stays inside quick capture", s.js("return document.activeElement?.outerHTML.slice(0, 100)"))
    s.keys([ESC])
    check(wait_for(lambda: s.find_role("dialog", "快速记录", 0.2) is None, 3), "Esc closes quick capture")


def graph(t):
    s, check = t.s, t.check
    s.open_by_palette("键盘老林")
    s.press("🕸️ 关系图", role="tab")
    plus = s.find_role("button", "新建关联", 10)
    check(plus is not None, "the contact's graph offers ＋")
    if plus is None:
        return
    # A mouse click at the ＋ (WebDriver's element click does not reach drawn SVG buttons).
    s.js("arguments[0].scrollIntoView({block: 'center'})", plus)
    x, y = s.js("const r = arguments[0].getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]", plus)
    s.req("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                                            "actions": [{"type": "pointerMove", "x": int(x), "y": int(y), "origin": "viewport"},
                                                        {"type": "pointerDown", "button": 0},
                                                        {"type": "pointerUp", "button": 0}]}]})
    s.req("DELETE", "/actions")
    check(wait_for(lambda: s.js(INSIDE, "[role=dialog][aria-label='关联到此联系人']"), 5),
          "the graph's quick-create dialog takes the focus",
          s.js("return [[...document.querySelectorAll('[role=dialog]')].map(d => d.getAttribute('aria-label')),"
               " document.activeElement?.outerHTML.slice(0, 120)]"))
    s.keys([ESC])
    check(wait_for(lambda: s.find_role("dialog", "关联到此联系人", 0.2) is None, 3), "Esc closes it")
    s.js("arguments[0].focus()", s.find_role("button", "新建关联", 5))
    s.keys([TAB])
    ring = s.js("const n = document.activeElement; if (!n || !n.classList.contains('entity-graph__node')) return null;"
                "const r = n.querySelector('.entity-graph__focus-ring'); if (!r) return null;"
                "const b = r.getBoundingClientRect(); return [n.getAttribute('aria-label'), b.width, getComputedStyle(r).stroke]")
    check(ring is not None and ring[0] == "笔记 键盘笔记" and ring[1] > 0, "Tab reaches the node, which wears a ring", ring)
    s.screenshot("keyboard-graph-focus.png")
    s.keys([ENTER])
    check(wait_for(lambda: (s.path() or "").startswith("/notes/"), 5), "Enter on a node opens it as a click does", s.path())


def crop(t):
    s, check = t.s, t.check
    s.open_by_palette("键盘老林")
    check(s.find_role("button", "更换头像", 15) is not None, "the contact page offers 更换头像")
    photo = os.path.join(t.work, "keyboard-photo.png")
    with open(photo, "wb") as f:
        f.write(png_bytes(1000, 600))
    el = s.find("input[data-testid=avatar-file]")
    s.js("arguments[0].hidden = false; arguments[0].style.display = 'block';", el)
    s.type(el, photo)
    stage = s.find("[data-testid=avatar-crop-stage]", 15)
    check(stage is not None, "the crop dialog opens")
    if stage is None:
        return
    check(s.js(INSIDE, "[role=dialog][aria-label='调整头像']"), "the crop dialog takes the focus")
    r = s.js("const r = arguments[0].getBoundingClientRect(); return [r.left, r.top]", stage)
    x0, y0 = int(r[0] + 200), int(r[1] + 200)
    moves = [{"type": "pointerMove", "x": x0, "y": y0, "origin": "viewport"}, {"type": "pointerDown", "button": 0}]
    moves += [{"type": "pointerMove", "x": max(2, x0 - k * 40), "y": max(2, y0 - k * 60), "origin": "viewport",
               "duration": 30} for k in range(1, 11)]
    moves.append({"type": "pointerUp", "button": 0})
    s.req("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                                            "actions": moves}]})
    s.req("DELETE", "/actions")
    check(s.js("return String(getSelection())") == "", "a drag ending outside the picture selects no text",
          s.js("return String(getSelection())"))
    check(s.find("[data-testid=avatar-crop-stage]", 1) is not None, "the drag leaves the dialog open")
    s.keys([ESC])
    check(wait_for(lambda: s.find("[data-testid=avatar-crop-stage]", 0.2) is None, 3), "Esc closes the crop dialog")


def cancel(t):
    s, check = t.s, t.check
    s.open_by_palette("键盘老林")
    page = wait_for(lambda: (s.path() or "") if (s.path() or "").startswith("/contacts/") else None, 10)
    s.click_link(page.split("?")[0] + "/edit")
    company = s.find_role("textbox", "公司", 10)
    check(company is not None, "编辑 opens the contact form")
    if company is None:
        return
    s.type(company, "没保存的公司")
    s.press("取消")
    box = wait_for(lambda: s.script_dialog(), 5)
    check(bool(box) and box.get("text") == "有未保存的修改，确定离开吗？", "取消 over typed text asks the one leave question", box)
    if box:
        s.press_script_dialog("click:取消")
    check(wait_for(lambda: s.script_dialog() is None, 5) and "/edit" in (s.path() or ""), "answering 取消 stays on the form")
    check(s.js("return arguments[0].value", s.find_role("textbox", "公司", 5)) == "没保存的公司", "with the typed text")
    s.press("取消")
    box = wait_for(lambda: s.script_dialog(), 5)
    if box:
        s.press_script_dialog("click:确定")
    check(wait_for(lambda: s.path() == page, 5), "确定 goes back to the contact's page it came from", [s.path(), page])


def editor(t):
    s, check = t.s, t.check
    folder = os.path.join(t.work, "keyboard")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "缩进.md")
    with open(path, "w") as f:
        f.write("# 标题\n\n正文一行\n")

    def status():
        return s.js("const el = document.querySelector('[aria-label=\"文件状态\"]'); return el ? el.textContent : ''") or ""

    def hint():
        return s.js("const h = document.querySelector('.md-editor-leave-hint'); return h ? h.textContent : null")

    check(s.launch_again(path) == 0, "a second launch hands the file over")
    check(wait_for(lambda: "缩进.md" in status() and "KB" in status(), 10), "the file opens", status())
    content = s.find(".md-editor-host .cm-content", 10)
    if content is None:
        check(False, "the editor shows the file")
        return
    s.click(content)
    check(hint() is None, "a click into the editor shows no hint")
    s.keys([TAB])
    check(wait_for(lambda: "●未保存" in status(), 3), "Tab indents, and the file is unsaved", status())
    check(hint() is not None and "按 Esc 再按 Tab 离开编辑器" in hint(), "Tab shows how to leave the editor", hint())
    s.screenshot("keyboard-editor-hint.png")
    s.chord(SHIFT, TAB)
    check(wait_for(lambda: "●未保存" not in status(), 3), "Shift+Tab takes the indent back: nothing unsaved", status())
    s.keys([ESC, TAB])
    check(wait_for(lambda: not s.js(INSIDE, ".cm-content"), 3), "Esc, then Tab leaves the editor")
    check(hint() is None, "the hint goes with the focus")
    check(open(path, encoding="utf-8").read() == "# 标题\n\n正文一行\n", "the file is as it was")

    # A long note: the hint shows at the window's bottom while the text runs on below it.
    user_id = s.invoke("get_local_user")["ok"]["id"]
    note = s.invoke("create_note", {"input": {"user_id": user_id, "title": "键盘长笔记", "body": "# 长\n\n" + "一行正文\n" * 60}})["ok"]
    s.nav("笔记")
    s.click_link("/notes/%s" % note["id"])
    s.press("编辑", role="tab")
    content = s.find(".md-editor-host .cm-content", 10)
    if content is None:
        check(False, "the note's editor shows")
        return
    s.click(content)
    s.keys([TAB])
    seen = wait_for(lambda: s.js("const h = document.querySelector('.md-editor-leave-hint'); if (!h) return null;"
                                 "const r = h.getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight"), 3)
    check(seen, "in a long note the hint shows inside the window",
          s.js("const h = document.querySelector('.md-editor-leave-hint'); return h && [h.getBoundingClientRect().top, innerHeight]"))
    s.chord(SHIFT, TAB)
    s.keys([ESC, TAB])
