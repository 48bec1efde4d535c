"""Pages true at a year of data, reached by clicks:
- rows whose times carry an offset ("+08:00", as a restore or a sync writes
  them) are ordered by the instant: Today's 近期日程 and 近期互动, the
  calendar's 即将到来 and the contacts list by 最近互动;
- an archived done action reopened from its own page comes back from the
  archive (its page said 已归档) and shows on the board again;
- the projects list of 601 projects reads 30 at a time from the backend and
  the rest as it scrolls (the time from the click to the first cards is told);
- the palette's "查看全部结果 →" stands still while the results arrive.
Pictures of Today, the projects list and the reopened action at 1280 and
800 px are kept in the run's folder."""
import time
from datetime import datetime, timedelta, timezone

from harness import wait_for

USER = "local-default"
MARK = "瞬时序"
CST = timezone(timedelta(hours=8))


def z(t):
    return t.astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")


def cst(t):
    return t.astimezone(CST).strftime("%Y-%m-%dT%H:%M:%S+08:00")


def order_in(s, css, names):
    """The names in the order the element `css` shows them (those it shows)."""
    text = s.js("const e = document.querySelector(arguments[0]); return e ? e.innerText : ''", css) or ""
    return sorted((n for n in names if n in text), key=text.index)


def at_width(s, width, height):
    """The window at that size, its page at rest."""
    s.req("POST", "/window/rect", {"width": width, "height": height})
    wait_for(lambda: s.js("return window.innerWidth") == width, 10)
    s.wait_still(3)


def pictures(s, name):
    """Pictures of the page at 1280 and 800 px, the window then back at 1280 px."""
    for width, height in ((1280, 820), (800, 700)):
        at_width(s, width, height)
        s.screenshot("%s-%d.png" % (name, width))
    at_width(s, 1280, 820)


def run(t):
    s, check, info = t.s, t.check, t.info
    s.req("POST", "/timeouts", {"script": 120000})
    now = datetime.now(timezone.utc)

    # Two people, each met once: 早 an hour before 晚, but 早's time is
    # written with +08:00 and reads later as text.
    early = s.invoke("create_contact", {"input": {"user_id": USER, "nickname": MARK + "早"}}).get("ok") or {}
    late = s.invoke("create_contact", {"input": {"user_id": USER, "nickname": MARK + "晚"}}).get("ok") or {}
    made = s.invoke_many([
        ["create_interaction", {"input": {"user_id": USER, "contact_id": early.get("id"), "summary": MARK + "早的互动",
                                          "occurred_at": cst(now - timedelta(hours=3))}}],
        ["create_interaction", {"input": {"user_id": USER, "contact_id": late.get("id"), "summary": MARK + "晚的互动",
                                          "occurred_at": z(now - timedelta(hours=2))}}],
        # 先 starts an hour before 后, written with +08:00.
        ["create_event", {"input": {"user_id": USER, "title": MARK + "先的日程", "type": "meeting",
                                    "start_at": cst(now + timedelta(hours=2))}}],
        ["create_event", {"input": {"user_id": USER, "title": MARK + "后的日程", "type": "meeting",
                                    "start_at": z(now + timedelta(hours=3))}}],
    ])
    check(isinstance(made, list) and all("ok" in a for a in made), "the offset rows are made", made)

    s.nav("今天")
    s.js("window.__beforeReload = true; location.reload()")
    wait_for(lambda: s.js("return !window.__beforeReload && document.body.innerText.includes(arguments[0])",
                          MARK + "后的日程"), 20)
    s.wait_text(MARK + "晚的互动", 15)
    shown = order_in(s, ".page", [MARK + "先的日程", MARK + "后的日程"])
    check(shown == [MARK + "先的日程", MARK + "后的日程"], "Today's 近期日程 puts the earlier instant first", shown)
    shown = order_in(s, ".page", [MARK + "晚的互动", MARK + "早的互动"])
    check(shown == [MARK + "晚的互动", MARK + "早的互动"], "Today's 近期互动 puts the later instant first", shown)
    pictures(s, "year-pages-today")

    s.nav("日程")
    upcoming = "section[aria-label='即将到来']"
    # The section first shows the next events as last asked and asks again
    # on opening: its rows are read once they have settled.  It holds the
    # next five, and the flows before this one leave events of their own at
    # times of day that may come between the two: the later one may be past
    # the five; the earlier one comes first.
    both = [MARK + "先的日程", MARK + "后的日程"]
    right = (both, both[:1])
    wait_for(lambda: order_in(s, upcoming, both) in right, 15)
    shown = order_in(s, upcoming, both)
    check(shown in right, "the calendar's 即将到来 shows the earlier instant, before the later one when both", shown)

    s.nav("联系人")
    # The flows before this one met people more recently: the two are found
    # by their name, in the list's own order.
    field = s.find(".page input[placeholder='姓名、公司…']", 10)
    if field:
        s.type(field, MARK)
    s.wait_text(MARK + "晚", 15)
    wait_for(lambda: order_in(s, ".page", [MARK + "晚", MARK + "早"]) == [MARK + "晚", MARK + "早"], 10)
    shown = order_in(s, ".page", [MARK + "晚", MARK + "早"])
    check(shown == [MARK + "晚", MARK + "早"], "the contacts list by 最近互动 puts the later instant first", shown)

    # An archived done action, reached from the archive page, reopened from its own page.
    act = s.invoke("create_action", {"input": {"user_id": USER, "title": MARK + "归档的待办", "status": "done",
                                               "completed_at": z(now - timedelta(days=40))}}).get("ok") or {}
    s.invoke("update_action", {"input": {"id": act.get("id"), "archived_at": z(now - timedelta(days=10))}})
    s.nav("待办")
    entry = wait_for(lambda: s.js("return [...document.querySelectorAll('a')].find(a => /已归档/.test(a.innerText)) || null"), 15)
    check(entry is not None, "the board links to the archive")
    if entry:
        s.click(entry)
        s.click_link("/actions/" + act.get("id", ""), MARK + "归档的待办")
        check(s.wait_text("已归档", 15), "the archived action's page says it is archived")
        reopen = s.shown_button("↺ 重新打开", 15)
        check(reopen is not None, "the page offers 重新打开")
        if reopen:
            s.click(reopen)
            back = wait_for(lambda: (s.invoke("get_action", {"id": act.get("id")}).get("ok") or {}).get("archived_at") is None, 15)
            check(back, "reopened, it is out of the archive")
            check(wait_for(lambda: s.js("return !document.body.innerText.includes('📦 已归档')"), 10),
                  "its page no longer says archived")
            pictures(s, "year-pages-reopened")
            s.nav("待办")
            check(s.wait_text(MARK + "归档的待办", 15), "it shows on the board again")

    # A year of projects: 601, read 30 at a time.
    calls = [["create_project", {"input": {"user_id": USER, "title": "%s项目 %03d" % (MARK, i), "template": "general"}}]
             for i in range(1, 602)]
    answers = s.invoke_many(calls, timeout=300)
    check(isinstance(answers, list) and all("ok" in a for a in answers), "601 projects are made")
    # They were made behind the page's back: a new load reads them anew
    # (a list the page read a moment ago would still be held fresh).
    s.nav("今天")
    s.js("window.__beforeReload = true; location.reload()")
    wait_for(lambda: s.js("return !window.__beforeReload && document.readyState === 'complete'"
                          " && !!document.querySelector('.app-shell')"), 20)
    started = time.monotonic()
    s.nav("项目")
    first = wait_for(lambda: s.js("return document.querySelectorAll('ul.project-cards > li').length") >= 30, 20)
    info("projects list: %.0f ms from the click to the first page of cards" % ((time.monotonic() - started) * 1000))
    cards = s.js("return document.querySelectorAll('ul.project-cards > li').length")
    stated = wait_for(lambda: s.js("const m = /共 (\\d+) 个项目/.exec(document.body.innerText); return m ? Number(m[1]) : 0"), 15)
    check(first and cards == 30 and (stated or 0) >= 601, "the list shows a first page of 30 and counts every project",
          [cards, stated])
    pictures(s, "year-pages-projects")
    # Scrolling to the end reads the rest, the first project made included.
    reached = wait_for(lambda: s.js(
        "const c = document.querySelectorAll('ul.project-cards > li'); c[c.length - 1].scrollIntoView({block: 'end'});"
        "return [...document.querySelectorAll('ul.project-cards a')].some(a => a.textContent.includes(arguments[0]))",
        MARK + "项目 001"), 120)
    check(reached, "scrolling reaches the first project made")
    s.js("window.scrollTo(0, 0); const m = document.querySelector('.app-shell__content'); if (m) m.scrollTop = 0")

    # The palette: "查看全部结果 →" stands where it first showed while the results come.
    s.open_palette()
    box = s.find("[role=dialog] input[aria-label='搜索关键词']", 10)
    s.type(box, MARK)
    where = "const b = [...document.querySelectorAll('[role=dialog] button')].find(x => x.innerText.includes('查看全部结果'));" \
            "return b ? Math.round(b.getBoundingClientRect().top) : null"
    at_first = wait_for(lambda: s.js(where), 5)
    wait_for(lambda: s.js("return document.querySelectorAll('[role=dialog] [role=option]').length") >= 3, 15)
    time.sleep(0.3)
    check(at_first is not None and s.js(where) == at_first, "查看全部结果 stands still as the results arrive",
          [at_first, s.js(where)])
    s.keys("\ue00c")  # Escape

    # Leave the data as the later flows expect.
    pids = [p.get("id") for p in (s.invoke("list_projects", {"params": {"user_id": USER, "limit": -1}}).get("ok") or [])
            if p.get("title", "").startswith(MARK)]
    events = [e.get("id") for e in (s.invoke("list_events", {"user_id": USER, "limit": 1000}).get("ok") or [])
              if e.get("title", "").startswith(MARK)]
    cleanup = [["delete_project", {"id": i}] for i in pids] + [["delete_event", {"id": i}] for i in events] + \
        [["delete_action", {"id": act.get("id")}], ["delete_contact", {"id": early.get("id")}],
         ["delete_contact", {"id": late.get("id")}]]
    answers = s.invoke_many(cleanup)
    check(isinstance(answers, list) and all("ok" in a for a in answers), "the flow's records are deleted again")
