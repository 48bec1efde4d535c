"""The page's confirm, alert and prompt show the program's own boxes (read
and pressed through the shell's automation hook): title "Tandrel", the
page's text, "确定"/"取消", the danger style when the text asks to delete;
the button, Enter or Esc pressed reaches the page's call as its answer."""
import json

from harness import wait_for


def run(t):
    s, check = t.s, t.check

    def ask(call):
        """Runs the page's dialog call from a timer (the call waits for the
        answer, and a script that waited would hold up the WebDriver request)
        and returns the open box."""
        s.js("window.__e2eAnswer = undefined; window.__e2eAnswered = false;"
             "setTimeout(() => { window.__e2eAnswer = %s; window.__e2eAnswered = true; }, 0); return null;" % call)
        return wait_for(lambda: s.script_dialog(), 10)

    def answer():
        """What the page's call returned, once it has (a button pressed by a
        key answers a moment later, after its pressed look)."""
        done = wait_for(lambda: s.js("return window.__e2eAnswered") is True, 10)
        return s.js("return window.__e2eAnswer") if done else "(no answer reached the page)"

    delete_text = "确定要删除这个联系人吗？此操作不可恢复。"
    box = ask("window.confirm(%s)" % json.dumps(delete_text))
    check(box is not None and box["kind"] == "confirm", "a page confirm opens the program's box", box)
    if box:
        check(box["title"] == "Tandrel", "the box is titled Tandrel", box["title"])
        check(box["text"] == delete_text, "the box shows the page's text as it stands", box["text"])
        check([b["label"] for b in box["buttons"]] == ["取消", "确定"], "the box offers 取消 and 确定", box["buttons"])
        check([b["destructive"] for b in box["buttons"]] == [False, True],
              "a delete question draws 确定 in the danger style", box["buttons"])
        check(box["default"] == "确定", "Enter stands for 确定", box.get("default"))
        s.press_script_dialog("click:确定")
        check(answer() is True, "确定 answers the page's confirm with true")
        check(wait_for(lambda: s.script_dialog() is None, 5), "the box closes once answered")

    # Each way out of a confirm, and what the page's call returns.
    cases = [
        ("click:取消", False, "取消"),
        ("key:Escape", False, "Esc"),
        ("key:Return", True, "Enter"),
    ]
    for what, want, name in cases:
        box = ask("window.confirm('将导入 2 个联系人，是否继续？')")
        check(box is not None and not any(b["destructive"] for b in box["buttons"]),
              "a question that deletes nothing has no danger button", box)
        s.press_script_dialog(what)
        got = answer()
        check(got is want, "%s answers the page's confirm with %s" % (name, str(want).lower()), got)
        if s.script_dialog():  # never leave a box behind for the next flow
            s.press_script_dialog("click:取消")

    box = ask("(window.alert('导入完成：成功 2 个联系人。'), 'after')")
    check(box is not None and box["kind"] == "alert" and [b["label"] for b in box["buttons"]] == ["确定"],
          "a page alert shows one 确定", box)
    s.press_script_dialog("click:确定")
    check(answer() == "after", "the page goes on once the alert is acknowledged")

    box = ask("window.prompt('复制失败，手动复制：', 'abc')")
    check(box is not None and box["kind"] == "prompt" and box.get("entry") == "abc",
          "a page prompt keeps its text field with the default text", box)
    s.press_script_dialog("text:手动的文字")
    check((s.script_dialog() or {}).get("entry") == "手动的文字", "typing changes the field")
    s.press_script_dialog("key:Return")
    got = answer()
    check(got == "手动的文字", "Enter in the prompt answers the typed text", (got, s.script_dialog()))
    ask("window.prompt('输入选项：', 'skip')")
    s.press_script_dialog("click:取消")
    check(answer() is None, "取消 answers the page's prompt with null")
