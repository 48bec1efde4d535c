"""No text shape freezes the window: a 1 MB Markdown list of 75,000 short
lines, a 5 MB file of short lines and a 5 MB file of one line open in the
Markdown file editor, take an edit and save; the same 1 MB list as a note
body opens in preview, then in the editor, and takes an edit.  Throughout,
the page keeps answering: the longest it held still in each step (its own
timer's longest delay) is checked against a generous bound and told with
the step's time."""
import os
import time

from harness import wait_for

CTRL, END = "\ue009", "\ue010"
# The longest the page may hold still: it held at most about a second on the
# machine this was written on; the bound leaves room for a loaded test machine.
SLOWEST_MS = 4000


# The page's own clock: a timer every 50 ms notes the longest wait past its
# time, which is how long the page held still and answered nothing.
LAG_WATCH = """
window.__lagMax = 0;
if (!window.__lagTimer) {
  let last = performance.now();
  window.__lagTimer = setInterval(() => {
    const now = performance.now();
    window.__lagMax = Math.max(window.__lagMax, now - last - 50);
    last = now;
  }, 50);
}
"""


def timed(s, step, figures, fn, settle=2.0):
    """Runs fn (which waits for what it started) and lets the page settle;
    answers whether fn succeeded and the longest the page held still (ms),
    and records the step's time and that figure."""
    s.js(LAG_WATCH)
    t0 = time.monotonic()
    ok = fn()
    took = (time.monotonic() - t0) * 1000
    time.sleep(settle)
    try:
        held = float(s.js("return window.__lagMax") or 0)
    except Exception:  # the page never answered
        held = float("inf")
    figures.append((step, took, held))
    print("  info %-44s %6.0f ms, the page held still at most %5.0f ms" % (step, took, held))
    return ok, held


def run(t):
    s, check = t.s, t.check
    folder = os.path.join(t.work, "large-texts")
    os.makedirs(folder, exist_ok=True)
    figures = []

    def status():
        return s.js("const el = document.querySelector('[aria-label=\"文件状态\"]');"
                    "return el ? el.textContent : ''") or ""

    def write(name, text):
        path = os.path.join(folder, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    list_1mb = "".join("- 第 %d 项\n" % i for i in range(75000))
    short_5mb = "".join("第 %07d 行：短句。\n" % i for i in range(5 * 1024 * 1024 // 34))
    long_5mb = "长" * (5 * 1024 * 1024 // 3)
    files = [
        ("list-1mb.md", list_1mb, True),
        ("short-5mb.md", short_5mb, True),
        ("long-5mb.md", long_5mb, False),
    ]
    for name, text, editable in files:
        path = write(name, text)

        def opened():
            if s.launch_again(path) != 0:
                return False
            return wait_for(lambda: name in status() and "读取中" not in status(), 60)

        ok, worst = timed(s, "open %s (%d lines)" % (name, text.count("\n")), figures, opened)
        check(ok, "%s opens in the Markdown file editor" % name, status())
        check(worst < SLOWEST_MS, "the page answers while %s opens" % name, worst)
        if editable:
            editor = s.find(".md-editor-host .cm-content", 20)
            check(editor is not None, "%s opens in the editor" % name)
            if editor is None:
                continue

            def edit():
                s.click(editor)
                s.chord(CTRL, END)
                s.type(editor, "补一行")
                return wait_for(lambda: "●未保存" in status(), 20)

            ok, worst = timed(s, "type at the end of %s" % name, figures, edit)
            check(ok and worst < SLOWEST_MS, "%s takes an edit while the page answers" % name, worst)

            def save():
                s.chord(CTRL, "s")
                return wait_for(lambda: "●未保存" not in status(), 30)

            ok, worst = timed(s, "save %s" % name, figures, save)
            check(ok and worst < SLOWEST_MS, "%s saves while the page answers" % name, worst)
            with open(path, encoding="utf-8") as f:
                check(f.read().endswith("补一行"), "%s on disk holds the edit" % name)
        else:
            words = s.js("const p = document.querySelector('.md-editor-page__plain p'); return p ? p.textContent : ''")
            check(words and "只读" in words, "%s shows read-only with words saying so" % name, words)
            shown = s.js("const a = document.querySelector('textarea[aria-label=\"只读内容\"]');"
                         "return a ? a.value.length : -1")
            check(0 < shown < len(text), "%s shows its first part read-only" % name, shown)
        cut = s.js("const e = document.querySelector('.markdown-view__cut'); return e ? e.textContent : ''")
        if cut:
            print("  info preview of %s: %s" % (name, cut))
        check(cut and "预览只显示前" in cut, "the preview of %s shows its first part, saying so" % name, cut)

    # The same list as a note body, reached through the notes list.
    made = s.invoke("create_note", {"input": {"user_id": "local-default", "title": "长列表笔记", "body": list_1mb}})
    check("ok" in made, "the 1 MB list goes in as a note", str(made)[:200])
    note_id = made.get("ok", {}).get("id", "")
    s.nav("笔记")

    def open_note():
        s.click_link("/notes/%s" % note_id, seconds=20)
        return wait_for(lambda: s.find(".markdown-view li", 1) is not None, 60)

    ok, worst = timed(s, "open the 1 MB list note (preview)", figures, open_note)
    check(ok and worst < SLOWEST_MS, "the 1 MB list note opens in preview while the page answers", worst)

    def edit_mode():
        tab = s.find_role("tab", "编辑", 10)
        if tab is None:
            return False
        s.click(tab)
        return wait_for(lambda: s.find(".note-body__editor .cm-content", 1) is not None, 60)

    ok, worst = timed(s, "the note's editor", figures, edit_mode)
    check(ok and worst < SLOWEST_MS, "the note's editor opens while the page answers", worst)
    editor = s.find(".note-body__editor .cm-content", 5)
    if editor is not None:
        def type_note():
            s.click(editor)
            s.chord(CTRL, END)
            s.type(editor, "末尾")
            return wait_for(lambda: (s.js("return document.querySelector('.note-body__editor .cm-content')"
                                           ".textContent.includes('末尾')")), 20)

        ok, worst = timed(s, "type in the note", figures, type_note)
        check(ok and worst < SLOWEST_MS, "the note takes an edit while the page answers", worst)
        saved = wait_for(lambda: "末尾" in ((s.invoke("get_note", {"input": {"user_id": "local-default", "id": note_id}}).get("ok") or {}).get("body") or "")[-10:], 30)
        check(saved, "the note's edit is saved")
    s.screenshot("large-note.png")
    print("  info large texts (step ms / longest held still ms): " + "; ".join("%s %.0f/%.0f" % f for f in figures))
