"""How the new-event and new-action forms look, at 1280 and 800 px, empty
and filled with long Chinese texts: an empty date-time field shows nothing
(the web view draws an empty field's parts with a grey time of its own, which
reads as a value) until it is focused, and a filled one shows its time.  And
the contacts list at 1280 and 800 px with long Chinese names beside long
full names, companies, many tags and overdue countdowns: every name keeps
the room of at least three characters, or shows whole."""
import collections, datetime
from harness import png_pixels, wait_for

LONG = "和长期合作伙伴司马相如讨论明年第一季度华东区新产品上市推广方案的预算与分工以及渠道激励政策的具体落地安排"
USER = "local-default"


def ink(s, el):
    """How many pixels inside the field (its border and the picker's end
    left out) differ clearly from the field's own background, read from a
    picture of the window."""
    s.js("arguments[0].scrollIntoView({block: 'center'})", el)
    box = s.js("const r = arguments[0].getBoundingClientRect();"
               "return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)]", el)
    shot = s.picture()
    if shot is None or not box:
        return None
    _, _, rows = png_pixels(shot)
    left, top, right, bottom = box
    field = [row[left + 5:max(left + 5, right - 40)] for row in rows[top + 5:bottom - 5]]
    background = collections.Counter(px for row in field for px in row).most_common(1)[0][0]
    return sum(1 for row in field for px in row if max(abs(a - b) for a, b in zip(px, background)) > 60)


def time_fields(s):
    return s.js("return [...document.querySelectorAll('input[type=\"datetime-local\"]')]") or []


def rest(s):
    """No field focused: the form as it looks at rest."""
    s.js("document.activeElement && document.activeElement.blur && document.activeElement.blur()")


def settle(s):
    """After filling: a click on the page's heading closes whatever the
    fields opened (a date picker) and leaves no field focused."""
    s.click(s.find("h1"))
    rest(s)


def event_form(t, width):
    s, check = t.s, t.check
    s.nav("日程")
    s.click_link("/events/new", "新建日程")
    title = s.find_role("textbox", "标题 *", seconds=15)
    check(title is not None, "the new-event form opens at %d px" % width)
    rest(s)
    fields = time_fields(s)
    inks = [ink(s, f) for f in fields]
    check(len(fields) == 2 and inks == [0, 0], "at %d px the new event's empty start and end show nothing" % width, inks)
    s.screenshot("event-new-empty-%d.png" % width)
    s.type(title, "季度复盘：" + LONG)
    tomorrow = (datetime.date.today() + datetime.timedelta(days=1)).isoformat()
    s.fill("开始时间 *", tomorrow + "T15:30")
    s.fill("地点", "上海市徐汇区漕溪北路 88 号圣爱大厦 21 楼第三会议室（靠电梯左手边）")
    settle(s)
    inks = [ink(s, f) for f in time_fields(s)]
    check(len(inks) == 2 and all(n and n > 40 for n in inks), "at %d px the filled start and end show their times" % width, inks)
    s.screenshot("event-new-filled-%d.png" % width)
    s.click(s.find('form button[type="submit"]'))
    check(wait_for(lambda: s.js("return location.pathname") == "/calendar", 15), "the filled event saves at %d px" % width)
    for e in s.invoke("list_events", {"user_id": USER, "limit": -1}).get("ok") or []:
        if e.get("title", "").endswith(LONG):
            s.invoke("delete_event", {"id": e["id"]})


def action_form(t, width):
    s, check = t.s, t.check
    s.nav("待办")
    s.click_link("/actions/new", "新建待办")
    title = s.find_role("textbox", "标题 *", seconds=15)
    check(title is not None, "the new-action form opens at %d px" % width)
    rest(s)
    fields = time_fields(s)
    inks = [ink(s, f) for f in fields]
    check(len(fields) == 1 and inks == [0], "at %d px the new action's empty due time shows nothing" % width, inks)
    s.screenshot("action-new-empty-%d.png" % width)
    s.type(title, LONG)
    s.fill("截止时间", (datetime.date.today() + datetime.timedelta(days=2)).isoformat() + "T09:00")
    settle(s)
    inks = [ink(s, f) for f in time_fields(s)]
    check(len(inks) == 1 and inks[0] and inks[0] > 40, "at %d px the filled due time shows its time" % width, inks)
    s.screenshot("action-new-filled-%d.png" % width)
    s.press("保存")
    made = wait_for(lambda: [a for a in s.invoke("list_actions", {"user_id": USER, "limit": -1}).get("ok", [])
                             if a.get("title") == LONG], 10)
    check(bool(made), "the filled action saves at %d px" % width)
    for a in made or []:
        s.invoke("delete_action", {"id": a["id"]})


# Each contact row's own name: its shown width, the width it needs, and
# three characters' width at its font.
NAMES = """
return [...document.querySelectorAll('li.contact-row')].filter(r => r.getClientRects().length > 0).map(r => {
  const n = r.querySelector('.row-card__title');
  const em = parseFloat(getComputedStyle(n).fontSize);
  return {text: n.textContent.slice(0, 8), width: n.getBoundingClientRect().width, full: n.scrollWidth, few: 3 * em};
});
"""

SURNAMES = ["司马", "欧阳", "诸葛", "司徒", "上官", "东方"]


def contacts_list(t, width, made):
    s, check = t.s, t.check
    s.nav("联系人")
    s.js("location.reload()")
    check(s.wait_text(SURNAMES[0], 20), "the contacts list shows the long-named contacts at %d px" % width)
    rows = wait_for(lambda: (lambda v: v if v and len(v) >= 6 else None)(s.js(NAMES)), 10) or []
    narrow = [r for r in rows if r["width"] + 0.5 < min(r["few"], r["full"])]
    check(len(rows) >= 6 and narrow == [], "at %d px every contact's name keeps three characters' room or shows whole" % width,
          narrow or rows[:6])
    s.screenshot("contacts-%d.png" % width)


def run(t):
    s, check = t.s, t.check
    tags = [s.invoke("create_tag", {"input": {"user_id": USER, "name": "形状%02d华东区重点客户" % i}}).get("ok") or {} for i in range(6)]
    made = [("delete_tag", g.get("id")) for g in tags]
    for i, surname in enumerate(SURNAMES):
        nickname = surname + ("相如" if i % 2 else "文君（华东区渠道总监兼新零售事业部负责人）")
        c = s.invoke("create_contact", {"input": {
            "user_id": USER, "nickname": nickname, "name": surname + "长卿" + LONG[:i * 8],
            "company": LONG[i:] + "有限公司", "importance": "high", "keep_in_touch_cadence_days": 7,
            "tag_ids": [g["id"] for g in tags if g.get("id")][:i + 1]}}).get("ok") or {}
        made.append(("delete_contact", c.get("id")))
    try:
        for width, height in ((1280, 820), (800, 700)):
            s.req("POST", "/window/rect", {"width": width, "height": height})
            event_form(t, width)
            action_form(t, width)
            contacts_list(t, width, made)
    finally:
        s.req("POST", "/window/rect", {"width": 1280, "height": 820})
        for command, rid in made:
            if rid:
                s.invoke(command, {"id": rid})
