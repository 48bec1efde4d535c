"""The contact page: log an interaction, change the keep-in-touch cadence,
then delete the contact after its confirmation."""
from harness import wait_for


def run(t):
    s, check, js, invoke = t.s, t.check, t.s.js, t.s.invoke
    user_id = invoke("get_local_user")["ok"]["id"]
    made = invoke("create_contact", {"input": {"user_id": user_id, "nickname": "E2E详情丙", "company": "乙公司",
                                              "importance": "high"}})
    check("ok" in made, "a contact is made through the bridge", made)
    cid = made["ok"]["id"]

    s.nav("联系人")
    # The list's own search field, then the row (the page keeps from=/contacts).
    s.type(s.find("input[placeholder='姓名、公司…']", 15), "E2E详情丙")
    s.click_link("/contacts/" + cid)
    check(s.wait_text("乙公司", 15), "the contact page shows the contact's basics")
    text = s.find_role("textbox", "互动内容")
    s.type(text, "E2E 电话沟通")
    s.click(s.find_role("button", "记录"))
    logged = wait_for(lambda: "E2E 电话沟通" in (s.body_text() or "") and
                      js("return arguments[0].value", s.find_role("textbox", "互动内容")) == "", 10)
    check(logged, "记录 adds the interaction to the list and empties the form")
    rows = invoke("list_interactions", {"user_id": user_id, "contact_id": cid, "limit": 20})
    check([r["summary"] for r in rows.get("ok", [])] == ["E2E 电话沟通"], "the interaction is stored", rows)

    s.click(s.find("button[title='调整保持联系周期']"))
    item = js("return [...document.querySelectorAll('[role=menuitemradio]')].find(b => b.textContent.includes('14'))")
    if item:
        s.click(item)
        saved = wait_for(lambda: invoke("get_contact", {"id": cid}).get("ok", {}).get("keep_in_touch_cadence_days") == 14, 10)
        check(saved, "choosing a cadence stores it")
    else:
        check(False, "the cadence menu offers a 14-day choice")
    s.screenshot("contact-detail.png")

    s.click(s.find_role("button", "删除"))
    text = wait_for(lambda: s.alert_text(), 5)
    check(text == "确定要删除这个联系人吗？此操作不可恢复。", "the delete confirmation", text)
    s.accept_alert()
    # The list itself: the contact's own page ("…?from=/contacts") is not it.
    check(s.wait_path(lambda p: p == "/contacts", 10), "after deleting, the page returns to from", s.url())
