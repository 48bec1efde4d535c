"""Rows and floating buttons at the widths users have:
- a contact with a 20-character nickname, a full name, a 31-character
  company and five tags keeps the first characters of the full name in the
  contacts list at 1100 and 1280 px (the company gives way first);
- at 800 px, while reminder cards show, an action's title on Today keeps
  its room (the badges and the date go under it);
- ⚡ steps away while the search palette is open;
- the related-notes panel stands apart from the 互动 heading;
- at 800 px the graph fills its card's width in its own proportions (no
  empty bands above and below it).
Pictures of each are kept in the run's folder."""
import datetime
import os
import time

from harness import wait_for

USER = "local-default"
NICK = "销售部门的老朋友王大锤同学哈哈哈哈"[:20]
NAME = "司马相如长卿"
COMPANY = "北京远航星际信息科技发展有限公司上海分公司华东区域事业部"[:31]


def at_width(s, width, height):
    s.req("POST", "/window/rect", {"width": width, "height": height})
    wait_for(lambda: s.js("return window.innerWidth") == width, 10)
    s.wait_still(3)


def width_of(s, css):
    return s.js("const e = document.querySelector(arguments[0]);"
                "return e ? e.getBoundingClientRect().width : -1", css)


def picture(s, name):
    s.screenshot(name)
    return os.path.join(s.work, name)


def run(t):
    s, check = t.s, t.check
    tags = [s.invoke("create_tag", {"input": {"user_id": USER, "name": "标签%d号" % i, "color": "#3b82f6"}}).get("ok", {}).get("id")
            for i in range(5)]
    made = s.invoke("create_contact", {"input": {"user_id": USER, "nickname": NICK, "name": NAME, "company": COMPANY,
                                                 "tag_ids": [x for x in tags if x]}})
    contact = (made.get("ok") or {}).get("id")
    check(contact is not None, "the long contact is made", str(made)[:200])

    # --- the contacts list -------------------------------------------------
    s.nav("联系人")
    field = s.find("input[aria-label='搜索']", 10)
    s.type(field, NICK[:6])
    row = "a.contact-row__main[href^='/contacts/%s']" % contact
    check(wait_for(lambda: s.find(row, 1) is not None, 10), "the long contact's row shows")
    for width in (1280, 1100):
        at_width(s, width, 820)
        wait_for(lambda: width_of(s, row + " .contact-row__name") > 0, 10)
        name = width_of(s, row + " .contact-row__name")
        company = width_of(s, row + " .contact-row__company")
        t.info("contacts list at %d px: full name %.0f px, company %.0f px" % (width, name, company))
        # Three characters of 13 px type and more: the name reads as a name.
        check(name >= 36, "the full name keeps its first characters at %d px" % width, (name, company))
        picture(s, "contacts-long-row-%d.png" % width)
    s.click_link("/contacts/%s" % contact)
    wait_for(lambda: s.find("section[aria-label='相关笔记']", 1) is not None, 10)
    gap = s.js("const n = document.querySelector(\"section[aria-label='相关笔记']\").getBoundingClientRect();"
               "const h = document.querySelector(\"section[aria-label='互动'] h2\").getBoundingClientRect();"
               "return h.top - n.bottom")
    t.info("contact page: 互动's heading %.0f px under the notes panel" % gap)
    check(gap >= 20, "the notes panel stands apart from the 互动 heading", gap)
    s.js("document.querySelector(\"section[aria-label='相关笔记']\").scrollIntoView({block: 'center'})")
    picture(s, "contact-notes-and-interactions.png")
    s.nav("联系人")

    # --- Today at 800 px with reminder cards -------------------------------
    today = datetime.datetime.now().strftime("%Y-%m-%d")
    project = s.invoke("create_project", {"input": {"user_id": USER, "title": "年度框架合同续签谈判", "template": "general"}})
    action = s.invoke("create_action", {"input": {"user_id": USER, "title": "整理报价单并发给客户确认条款", "status": "open",
                                                  "due_at": today + "T23:00:00Z", "contact_id": contact,
                                                  "project_id": (project.get("ok") or {}).get("id")}})
    action_id = (action.get("ok") or {}).get("id")
    check(action_id is not None, "the action due today is made", str(action)[:200])
    # The page reads the rows written past it afresh.
    s.js("window.__beforeReload = true; location.reload()")
    wait_for(lambda: s.js("return !window.__beforeReload && document.readyState === 'complete'"), 20)
    s.nav("今天")
    at_width(s, 800, 700)
    title = "a.today__action-link[href^='/actions/%s'] .row-card__title" % action_id
    check(wait_for(lambda: width_of(s, title) > 0, 15), "the action shows on Today")
    soon = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=2)).strftime("%Y-%m-%dT%H:%M:%S.000Z")
    for _ in range(2):
        s.invoke("create_reminder", {"input": {"user_id": USER, "trigger_at": soon, "kind": "time", "contact_id": contact}})
    cards = wait_for(lambda: s.js("return document.querySelectorAll('.toast').length") > 0, 20)
    check(cards, "reminder cards show on Today")
    time.sleep(0.5)  # past the cards' slide-in
    width = width_of(s, title)
    t.info("Today at 800 px with cards: the action's title %.0f px" % width)
    check(width >= 120, "the action's title keeps its room at 800 px while cards show", width)
    picture(s, "today-800-cards.png")
    s.js("document.querySelectorAll('.toast button[aria-label]').forEach(b => b.click())")

    # --- ⚡ under an open palette ---------------------------------------------
    at_width(s, 1280, 820)
    fab = "return getComputedStyle(document.querySelector('.quick-fab')).visibility"
    check(s.js(fab) == "visible", "⚡ shows on the page", s.js(fab))
    s.open_palette()
    check(wait_for(lambda: s.js(fab) == "hidden", 5), "⚡ steps away while the palette is open", s.js(fab))
    picture(s, "palette-open-fab.png")
    s.keys("\ue00c")  # Escape
    check(wait_for(lambda: s.js(fab) == "visible", 5), "⚡ comes back once the palette closes", s.js(fab))

    # --- the graph at 800 px ---------------------------------------------------
    project_id = (project.get("ok") or {}).get("id")
    at_width(s, 800, 760)
    s.nav("项目")
    s.click_link("/projects/%s" % project_id)
    s.click_link("/graph/project/%s" % project_id)
    check(wait_for(lambda: s.find("g.entity-graph__node", 1) is not None, 15), "the project's graph draws")
    time.sleep(1)
    box = s.js("const r = document.querySelector('.entity-graph__card svg').getBoundingClientRect();"
               "return [r.width, r.height]")
    t.info("graph at 800 px: %r" % box)
    check(box and abs(box[1] - box[0] * 600 / 900) < 3, "the graph keeps its proportions at 800 px", box)
    picture(s, "graph-800.png")
    at_width(s, 1280, 820)
