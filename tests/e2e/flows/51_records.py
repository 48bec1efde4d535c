"""Tags, search and the archive: a tag and its duplicate, finding a contact,
"立即归档" of a past event made through the bridge, then "取消归档"."""
import datetime
from harness import wait_for


def run(t):
    s, check, js, invoke = t.s, t.check, t.s.js, t.s.invoke
    user_id = invoke("get_local_user")["ok"]["id"]

    s.nav("标签")
    wait_for(lambda: "标签总数" in (s.body_text() or ""), 15)
    s.click(s.find_role("button", "+ 新建标签"))
    name = s.find_role("textbox", "名称 *")
    s.type(name, "E2E球友")
    s.click(s.find_role("button", "创建"))
    check(s.find_role("link", "E2E球友", seconds=10) is not None, "a new tag is listed")
    s.click(s.find_role("button", "+ 新建标签"))
    s.type(s.find_role("textbox", "名称 *"), "E2E球友")
    s.click(s.find_role("button", "创建"))
    check(s.wait_text("创建失败：已有同名标签「E2E球友」", 5), "the duplicate is refused with its reason")
    tags = [x["name"] for x in invoke("list_tags", {"user_id": user_id}).get("ok", [])]
    check(tags.count("E2E球友") == 1, "only one tag of that name is stored", tags)
    # The refused name is still typed: 取消 asks before it goes.
    s.press("取消")
    asked = wait_for(lambda: s.alert_text(), 10)
    check(asked == "有未保存的修改，确定离开吗？", "取消 with the refused name still typed asks", asked)
    if asked:
        s.accept_alert()
    check(wait_for(lambda: s.find_role("textbox", "名称 *", seconds=0.2) is None, 10), "confirmed, the form closes")

    made = invoke("create_contact", {"input": {"user_id": user_id, "nickname": "E2E搜索对象", "company": "甲公司"}})
    check("ok" in made, "a contact is made through the bridge", made)
    # The search page, by the palette's "查看全部结果" with the typed words.
    s.press("搜索")
    s.type(s.find("[role=dialog] input[aria-label='搜索关键词']", 10), "E2E搜索对象")
    s.press("查看全部结果 →")
    check(s.wait_path("/search?q="), "查看全部结果 opens the search page", s.path())
    field = s.find_role("searchbox", "搜索关键词", seconds=10) or s.find("input[type=search]")
    check(field is not None and s.js("return arguments[0].value", field) == "E2E搜索对象",
          "the search page holds the palette's words")
    check(s.wait_text("共 1 条结果", 10), "the search finds the contact")
    link = s.find_role("link", "E2E搜索对象甲公司", seconds=5)
    check(link is not None, "the contact's row shows its company")

    past = (datetime.datetime.utcnow() - datetime.timedelta(days=3)).strftime("%Y-%m-%dT%H:%M:%S.000Z")
    ev = invoke("create_event", {"input": {"user_id": user_id, "title": "E2E旧会议", "type": "meeting", "start_at": past}})
    check("ok" in ev, "a past event is made through the bridge", ev)
    s.nav("归档")
    wait_for(lambda: "归档规则" in (s.body_text() or ""), 15)
    s.click(s.find_role("button", "立即归档"))
    check(s.wait_text("✓ 已归档", 10), "the sweep reports what it archived")
    check(wait_for(lambda: "📦 E2E旧会议" in (s.body_text() or ""), 10), "the archived event is listed")
    s.screenshot("archive.png")
    # Earlier flows may have left other past events archived by the same sweep:
    # take the "取消归档" button of the row that names this event (the largest
    # ancestor of the button that still holds no other such button).
    button = js("const sec = [...document.querySelectorAll('section')].find(x => x.getAttribute('aria-label') === '日程');"
                "if (!sec) return null;"
                "const count = (el) => [...el.querySelectorAll('button')].filter(b => b.textContent === '取消归档').length;"
                "for (const b of [...sec.querySelectorAll('button')].filter(b => b.textContent === '取消归档')) {"
                "  let row = b;"
                "  while (row.parentElement && row.parentElement !== sec && count(row.parentElement) === 1) row = row.parentElement;"
                "  if (row.textContent.includes('E2E旧会议')) return b;"
                "}"
                "return null;")
    check(button is not None, "the archived event's row has its own 取消归档 button")
    s.click(button)
    restored = wait_for(lambda: invoke("get_event", {"id": ev["ok"]["id"]}).get("ok", {}).get("archived_at") is None, 10)
    check(restored, "取消归档 clears archived_at")
