"""A year of data: 250 current actions without a due time (a list by due time
puts them first) and one long overdue; Today lists the overdue action and
counts it, though the first 200 of such a list never reach it.  Then 160
projects: the projects list counts every one of them and shows them a page
at a time, the 150th included, the first made at the end of the scroll."""
from harness import wait_for

USER = "local-default"


def failures(s, calls):
    """Runs the calls in one round trip: how many failed."""
    answers = s.invoke_many(calls)
    return sum("err" in a for a in answers) if isinstance(answers, list) else answers


def run(t):
    s, check = t.s, t.check
    s.req("POST", "/timeouts", {"script": 120000})

    undated = [["create_action", {"input": {"user_id": USER, "title": "年度无期限 %03d" % i, "status": "open", "priority": 3}}]
               for i in range(250)]
    check(failures(s, undated) == 0, "250 actions without a due time are made")
    late = s.invoke("create_action", {"input": {"user_id": USER, "title": "年度逾期的报告", "status": "open", "priority": 3,
                                                 "due_at": "2020-01-06T01:00:00.000Z"}})
    late_id = (late.get("ok") or {}).get("id")
    check(late_id is not None, "the overdue action is made", late)
    first = (s.invoke("list_actions", {"user_id": USER, "archived": "false", "limit": 200}).get("ok")) or []
    check(len(first) == 200 and late_id not in [a.get("id") for a in first],
          "a list of the first 200 by due time does not reach the overdue action")

    # The rows were made behind the page's back: a fresh load of the page
    # (the old document carries a mark, so it is never taken for the new).
    s.nav("今天")
    s.js("window.__beforeReload = true; location.reload()")
    todos = "section[aria-label='今日待办']"
    shown = wait_for(lambda: s.js("const t = document.querySelector(arguments[0]);"
                                  "return !window.__beforeReload && !!t && t.innerText.includes('年度逾期的报告')", todos), 15)
    check(shown, "Today lists the overdue action")
    row = s.js("const a = [...document.querySelectorAll(arguments[0] + ' a')].find(x => x.innerText.includes('年度逾期的报告'));"
               "return a ? [a.getAttribute('href'), a.innerText] : null", todos)
    check(row is not None and row[0] == "/actions/%s?from=/today" % late_id and "已过期" in row[1] and "⏰" in row[1],
          "its row opens the action and says it is overdue", row)
    counter = s.js("const c = document.querySelector('.today__counters a'); return c ? c.innerText : ''")
    check("已过期" in (counter or ""), "the counter counts overdue actions", counter)
    s.screenshot("year-today.png")

    projects = [["create_project", {"input": {"user_id": USER, "title": "年度项目 %03d" % i, "template": "general"}}]
                for i in range(1, 161)]
    check(failures(s, projects) == 0, "160 projects are made")
    s.js("window.__beforeReload = true; location.reload()")
    wait_for(lambda: s.js("return !window.__beforeReload && !!document.querySelector('.today__counters')"), 15)
    s.nav("项目")
    total = wait_for(lambda: s.js("const m = /共 (\\d+) 个项目/.exec(document.body.innerText); return m ? Number(m[1]) : 0") >= 160, 15)
    check(total, "the projects list counts every project",
          s.js("return (document.querySelector('.page-header') || document.body).innerText.slice(0, 80)"))
    cards = s.js("return document.querySelectorAll('ul.project-cards > li').length")
    stated = s.js("const m = /共 (\\d+) 个项目/.exec(document.body.innerText); return m ? Number(m[1]) : -1")
    # Read from the backend a page at a time: the first page, not every card.
    check(cards == 30 and stated >= 160, "the list shows its first page of 30 and counts every project", [cards, stated])
    # Cards out of view are drawn only when they come near (textContent, not
    # innerText, holds their text until then).
    reached = s.js("const a = [...document.querySelectorAll('ul.project-cards a')].find(x => x.textContent.includes('年度项目 150'));"
                   "if (!a) return false; a.scrollIntoView({block: 'center'}); return true")
    check(reached, "the 150th project is in the list")
    drawn = wait_for(lambda: s.js("const a = [...document.querySelectorAll('ul.project-cards a')].find(x => x.textContent.includes('年度项目 150'));"
                                  "return !!a && a.innerText.includes('年度项目 150')"), 5)
    check(drawn, "scrolled into view, the 150th project is drawn")
    reached = wait_for(lambda: s.js(
        "const c = document.querySelectorAll('ul.project-cards > li'); c[c.length - 1].scrollIntoView({block: 'end'});"
        "return [...document.querySelectorAll('ul.project-cards a')].some(a => a.textContent.includes('年度项目 001'))"), 60)
    check(reached, "scrolling to the end reads the rest, the first project made included")
    s.screenshot("year-projects.png")

    # Leave the data as the later flows expect: the actions and projects go.
    ids = [a.get("id") for a in (s.invoke("list_actions", {"user_id": USER, "limit": -1}).get("ok") or [])
           if a.get("title", "").startswith("年度")]
    pids = [p.get("id") for p in (s.invoke("list_projects", {"params": {"user_id": USER, "limit": -1}}).get("ok") or [])
            if p.get("title", "").startswith("年度项目")]
    cleanup = [["delete_action", {"id": i}] for i in ids] + [["delete_project", {"id": i}] for i in pids]
    check(failures(s, cleanup) == 0, "the year's actions and projects are deleted again")
