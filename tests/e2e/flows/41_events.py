"""Events: a new event made in the form with two participants created in
the picker and 准时; the calendar row, the detail's chips in order,
⏰ 0 分钟, and the backend's reminder at the start.  An event from the
month's last evening to the second day of the next month reads as a range
of dates and is listed under each day it covers, in both months, at 800 and
1280 px.  Then 编辑 reached by clicks (日程 → the row → 编辑) fills the form
and saves."""
import datetime
from harness import wait_for


def when(text):
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))


def run(t):
    s, check = t.s, t.check
    s.nav("日程")
    s.click_link("/events/new", "新建日程")
    title = s.find_role("textbox", "标题 *", seconds=15)
    check(title is not None, "the new-event form opens", (s.body_text() or "")[-400:])
    s.type(title, "E2E 准时会")
    today = datetime.datetime.now()
    start_local = today.strftime("%Y-%m-%dT23:00")
    s.fill("开始时间 *", start_local)
    end = s.js("return document.querySelectorAll('input[type=\"datetime-local\"]')[1].value")
    check(end == today.strftime("%Y-%m-%dT00:00") or end.endswith("T00:00"), "the end follows the start by an hour", end)
    s.choose("提醒", "准时")

    s.click(s.find_role("button", "+ 添加参与者…"))
    for nick in ["甲方E2E", "乙方E2E"]:
        s.click(s.find_role("button", "+ 新建联系人"))
        field = s.find('.quick-create input[aria-label="昵称"]')
        s.type(field, nick)
        s.keys(["\ue007"])  # Enter saves the new contact
        check(wait_for(lambda: s.find_role("button", "移除 " + nick, seconds=0.2) is not None, 10),
              "the quick-created contact %s is chosen" % nick)
    chips = s.js("return [...document.querySelectorAll('.tag-picker__chip')].map(c => c.firstChild.textContent)")
    check(chips == ["甲方E2E", "乙方E2E"], "the chips follow the order chosen", chips)

    s.click(s.find('form button[type="submit"]'))
    check(wait_for(lambda: s.js("return location.pathname") == "/calendar", 15), "saving returns to the calendar")
    listed = s.invoke("list_events", {"user_id": "local-default", "limit": -1})
    mine = [e for e in listed.get("ok", []) if e.get("title") == "E2E 准时会"]
    check(len(mine) == 1, "exactly one event was made", len(mine))
    ev = mine[0]
    eid = ev["id"]
    check(s.find('[data-event-id="%s"]' % eid, seconds=15) is not None, "the calendar lists the event")
    check(ev.get("reminder_lead_minutes") == 0, "the event keeps the lead 0", ev.get("reminder_lead_minutes"))

    links = s.invoke("list_event_participants", {"event_id": eid, "user_id": "local-default"}).get("ok") or []
    check(len(links) == 2 and ev.get("contact_id") == links[0]["to_id"], "two links, the first chosen is the main contact",
          [ev.get("contact_id"), [l["to_id"] for l in links]])

    s.click_link("/events/%s?from=" % eid)
    check(s.wait_text("⏰ 0 分钟", 15), "the detail shows ⏰ 0 分钟")
    got = wait_for(lambda: (lambda names: names if len(names) == 2 else None)(s.js(
        "const r = document.querySelector('section[aria-label=\"关联\"]');"
        "return r ? [...r.querySelectorAll('a.tag-chip')].map(a => a.textContent) : []")), 10)
    check(got == ["甲方E2E", "乙方E2E"], "the detail shows one chip per participant, in order", got)
    s.screenshot("event-detail.png")

    rems = s.invoke("list_reminders", {"user_id": "local-default", "event_id": eid}).get("ok") or []
    auto = [r for r in rems if r.get("id") == "auto-rem-" + eid]
    check(len(auto) == 1 and when(auto[0]["trigger_at"]) == when(ev["start_at"]),
          "the backend's reminder auto-rem-<id> fires at the start", [auto, ev["start_at"]])

    # 编辑 from the event's page, every step a click: the frame's 日程, the
    # calendar row, 编辑; the form fills (participants included) and saves.
    s.click(s.find('nav[aria-label="导航菜单"] a[href="/calendar"]'))
    row_link = s.find('[data-event-id="%s"] a.calendar-row__title' % eid, seconds=15)
    check(row_link is not None, "the calendar row of the event is there to click")
    s.click(row_link)
    check(s.wait_text("⏰ 0 分钟", 15), "the row opens the event's page")
    s.click(s.find_role("link", "编辑", seconds=10))
    edit_title = wait_for(lambda: s.find_role("textbox", "标题 *", seconds=0.2), 15)
    check(edit_title is not None, "编辑 on the event's page opens the form (not 加载中 for good)", (s.body_text() or "")[-300:])
    chips = wait_for(lambda: (lambda c: c if len(c) == 2 else None)(s.js(
        "return [...document.querySelectorAll('.tag-picker__chip')].map(c => c.firstChild.textContent)")), 10)
    check(chips == ["甲方E2E", "乙方E2E"], "the edit form holds both participants in order", chips)
    s.fill("标题 *", "E2E 准时会（改）")
    s.click(s.find('form button[type="submit"]'))
    check(wait_for(lambda: s.js("return location.pathname") == "/calendar", 15), "saving the edit returns to the calendar")
    saved = s.invoke("get_event", {"id": eid}).get("ok") or {}
    links = s.invoke("list_event_participants", {"event_id": eid, "user_id": "local-default"}).get("ok") or []
    check(saved.get("title") == "E2E 准时会（改）" and len(links) == 2, "the edit is stored, the participants kept",
          [saved.get("title"), len(links)])

    # An event over the turn of the month, made by the backend as an import would.
    first_next = (today.replace(day=1) + datetime.timedelta(days=32)).replace(day=1, hour=0, minute=0, second=0, microsecond=0)
    last_day = first_next - datetime.timedelta(days=1)
    start = last_day.replace(hour=20)
    stop = (first_next + datetime.timedelta(days=1)).replace(hour=18)
    made = s.invoke("create_event", {"input": {"user_id": "local-default", "title": "E2E 跨月出差", "type": "会面",
                                              "start_at": start.astimezone(datetime.timezone.utc).isoformat(),
                                              "end_at": stop.astimezone(datetime.timezone.utc).isoformat()}})
    span_id = (made.get("ok") or {}).get("id")
    check(span_id is not None, "the backend makes the month-crossing event", made)
    label = "%d/%d 20:00 – %d/%d 18:00" % (start.month, start.day, stop.month, stop.day)
    if start.year != stop.year:
        label = "%d/%d/%d 20:00 – %d/%d/%d 18:00" % (start.year, start.month, start.day, stop.year, stop.month, stop.day)
    days_of = ("return [...document.querySelectorAll('[data-event-id=\"%s\"]')]"
               ".map(r => [r.closest('section').getAttribute('aria-label'), r.querySelector('.calendar-row__meta').textContent])"
               % span_id)

    def weekday_heading(d):
        return "%d/%d周%s" % (d.month, d.day, "一二三四五六日"[d.weekday()])

    for width, height in [(1280, 820), (800, 700)]:
        s.req("POST", "/window/rect", {"width": width, "height": height})
        s.nav("今天")  # the calendar opens on the current month only when opened anew
        s.nav("日程")
        rows = wait_for(lambda: s.js(days_of) or None, 15) or []
        check([r[0] for r in rows] == [weekday_heading(start)] and all(label in r[1] for r in rows),
              "at %d px this month lists the event once, under its first day, as %s" % (width, label), rows)
        s.screenshot("calendar-span-%d.png" % width)
        s.click(s.find_role("button", "下个月"))
        rows = wait_for(lambda: (lambda r: r if len(r) == 2 else None)(s.js(days_of)), 15) or []
        check([r[0] for r in rows] == [weekday_heading(first_next), weekday_heading(stop)] and all(label in r[1] for r in rows),
              "at %d px the next month lists it under its first two days" % width, rows)
        s.screenshot("calendar-span-next-%d.png" % width)
    s.req("POST", "/window/rect", {"width": 1280, "height": 820})
    s.invoke("delete_event", {"id": span_id})
