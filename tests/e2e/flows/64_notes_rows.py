"""The notes page lists what it shows: a note with a long CJK title and a
body of some 5,000 characters is listed by its title and the start of its
body, and opening it shows the whole body.  The kept text of a deleted note
is listed above the notes from its start, and 查看全文 shows all of it.  The
notes never move once shown: the kept list is there in the same frame as
the first note row, at 1280 and at 800 px, and nothing spills sideways."""
import json
import time

TITLE = "关于二零二七年第一季度华东区域渠道合作伙伴年度续约谈判的准备事项与各方意见汇总（第三版草稿）"
TAIL = "这是正文最后一句，只在打开笔记时读到"
KEPT_TITLE = "丢下的草稿：季度复盘会上各位提到的问题与下一步安排"
KEPT_TAIL = "没保存的最后一句"

# Whether anything of the page reaches past the window's right edge.
SPILLS = ("const w = document.documentElement.clientWidth;"
          " return document.documentElement.scrollWidth > w"
          " || [...document.querySelectorAll(arguments[0] + ' *')].some(e => e.getBoundingClientRect().right > w + 1)")

# Every frame for arguments[0] ms: the first note row's place on the page and
# whether the kept list stands above it already.
WATCH_ROWS = """
window.__rowWatch = [];
const until = performance.now() + arguments[0];
const step = () => {
  const row = document.querySelector('.notes-list .note-list-item');
  if (row) window.__rowWatch.push([Math.round(row.getBoundingClientRect().top + window.scrollY),
                                   !!document.querySelector('.notes-list .kept-copies')]);
  if (performance.now() < until) requestAnimationFrame(step);
};
requestAnimationFrame(step);
"""


def run(t):
    s, check = t.s, t.check
    user = "local-default"
    body = "# 续约准备\n\n" + "各方意见已经汇总，等待最后确认。" * 320 + "\n\n" + TAIL
    made = (s.invoke("create_note", {"input": {"user_id": user, "title": TITLE, "body": body}}) or {}).get("ok") or {}
    note_id = made.get("id")
    check(note_id is not None, "a note with a long body is made", made)
    gone = (s.invoke("create_note", {"input": {"user_id": user, "title": KEPT_TITLE, "body": "旧的"}}) or {}).get("ok") or {}
    kept_body = "复盘会上的问题：" + "预算超支、排期延误、人手不足。" * 300 + KEPT_TAIL
    s.invoke("keep_recovery_copy", {"key": "note:%s" % gone.get("id"), "text": json.dumps(
        {"title": KEPT_TITLE, "body": kept_body, "links": []}, ensure_ascii=False)})
    s.invoke("delete_note", {"input": {"user_id": user, "id": gone.get("id")}})

    for width, height in ((1280, 820), (800, 700)):
        s.req("POST", "/window/rect", {"width": width, "height": height})
        s.nav("今天")
        s.js(WATCH_ROWS, 3000)
        s.nav("笔记")
        row = s.link_to("/notes/" + note_id, None, 15)
        check(row is not None, "at %d px the notes page lists the note" % width)
        time.sleep(3.2)
        seen = s.js("return window.__rowWatch") or []
        tops = sorted({top for top, _ in seen})
        check(seen and all(kept for _, kept in seen) and len(tops) == 1,
              "at %d px the first note row never moves: the kept list stands above it from the first frame" % width,
              {"frames": len(seen), "tops": tops[:5], "kept_first": seen[0][1] if seen else None})
        text = s.js("return arguments[0].innerText", row) or ""
        check(TITLE in text and "各方意见已经汇总" in text and TAIL not in text,
              "at %d px the row shows the whole title and the start of the body" % width, text[:200])
        listed = s.find('section[aria-label="已删除笔记的未保存文字"]', 5)
        listed_text = s.js("return arguments[0].innerText", listed) if listed else ""
        check(KEPT_TITLE in (listed_text or "") and "预算超支" in (listed_text or "") and KEPT_TAIL not in listed_text,
              "at %d px the deleted note's kept text is listed from its start" % width, (listed_text or "")[:200])
        check(not s.js(SPILLS, ".page"), "at %d px the notes page stays within the window" % width)
        s.screenshot("notes-rows-%d.png" % width)

    s.press("查看全文 " + KEPT_TITLE)
    whole = s.find_role("textbox", "未保存的文字 " + KEPT_TITLE, 10)
    check(whole is not None and s.js("return arguments[0].value", whole) == kept_body,
          "查看全文 shows the whole kept text")

    s.click_link("/notes/" + note_id)
    check(s.wait_text(TAIL, 15), "the opened note shows its whole body, to its last sentence")

    s.req("POST", "/window/rect", {"width": 1280, "height": 820})
    s.invoke("drop_recovery_copy", {"key": "note:%s" % gone.get("id")})
    s.invoke("delete_note", {"input": {"user_id": user, "id": note_id}})
