"""Pages that state the whole truth and stay true, each reached through the
navigation, a list row or a page's tab: the notes filter counts every
matching note (40, over two pages of 30); a note's link picker finds an
archived event of long ago by a search in the backend and shows its local
time; a project's graph offers a chip for the actions its cap leaves out
and names them in its warning; Today turns an action overdue while it
stays open; the calendar's 全部 leaves out an event that ends as the month
opens."""
import datetime
import time

from harness import wait_for

USER = "local-default"


# The sidebar entry named arguments[0], when a click would reach it.
NAV = ("return [...document.querySelectorAll('.app-shell__menu a')].find(a => {"
       " if (a.querySelector('.app-shell__menu-label')?.textContent !== arguments[0]) return false;"
       " const r = a.getBoundingClientRect(); if (r.width <= 0 || r.height <= 0) return false;"
       " const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);"
       " return !!hit && a.contains(hit); }) || null")


def iso(d):
    return d.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")


def run(t):
    s, check = t.s, t.check
    s.req("POST", "/timeouts", {"script": 120000})

    def nav(label):
        entry = wait_for(lambda: s.js(NAV, label), 10)
        check(entry is not None, "the navigation offers " + label)
        if entry:
            s.click(entry)
        return entry

    def batch(calls):
        return [a.get("ok") for a in s.invoke_many(calls) or []]

    # --- Notes: 40 notes about one meeting, more than a page of 30.
    batch([["create_note", {"input": {"user_id": USER, "title": "真页周会 %02d" % i, "body": "纪要", "entity_links": []}}]
           for i in range(40)])
    long_ago = datetime.datetime(2021, 3, 5, 6, 30, tzinfo=datetime.timezone.utc)
    made = batch([["create_event", {"input": {"user_id": USER, "title": "真页旧饭局", "type": "其他",
                                              "start_at": iso(long_ago), "end_at": None}}]])
    event_id = (made[0] or {}).get("id") if made else None
    check(event_id is not None, "an event of long ago is made")
    s.invoke("update_event", {"input": {"id": event_id, "archived_at": iso(long_ago + datetime.timedelta(days=1))}})
    # The rows were made behind the page's back: a fresh load of the page.
    s.js("window.__beforeReload = true; location.reload()")
    wait_for(lambda: s.js("return !window.__beforeReload && !!document.querySelector('.app-shell__menu')"), 15)

    nav("笔记")
    box = s.find_role("textbox", "筛选笔记", seconds=15)
    check(box is not None, "the notes page shows its filter")
    if box:
        s.type(box, "真页周会")
        check(s.wait_text("40 条匹配", 10), "the filter counts every matching note, beyond the loaded page",
              s.js("return document.querySelector('.notes-list__count')?.innerText"))
        s.screenshot("pages-notes-count.png")

        # A row opens the note; its link picker searches the backend.
        row = wait_for(lambda: s.js("return [...document.querySelectorAll('a')].find(a => a.innerText.includes('真页周会 39')) || null"), 10)
        check(row is not None, "the filtered list shows a matching note")
        if row:
            s.click(row)
            tab = s.find_role("tab", "+ 日程", seconds=15)
            check(tab is not None, "the note offers links to events")
            if tab:
                s.click(tab)
                field = s.find_role("combobox", "关联日程")
                s.click(field)
                s.type(field, "真页旧饭局")
                local = long_ago.astimezone()
                want = "%d/%d/%d %02d:%02d" % (local.year, local.month, local.day, local.hour, local.minute)
                option = wait_for(lambda: s.js("return [...document.querySelectorAll('[role=option]')]"
                                               ".map(o => o.innerText).find(x => x.includes('真页旧饭局')) || null"), 10)
                check(option is not None and want in option and "📦" in option and "T06:30" not in option,
                      "the picker finds the archived event and shows its local time", option)
                s.screenshot("pages-link-picker.png")

    # --- A project with 85 events and 5 actions: the cap of 80 hides actions.
    proj = s.invoke("create_project", {"input": {"user_id": USER, "title": "真页大项目", "template": "general"}})
    pid = (proj.get("ok") or {}).get("id")
    check(pid is not None, "the project is made", proj)
    start = datetime.datetime(2026, 1, 10, 9, 0, tzinfo=datetime.timezone.utc)
    batch([["create_event", {"input": {"user_id": USER, "title": "真页会 %02d" % i, "type": "会议", "project_id": pid,
                                       "start_at": iso(start + datetime.timedelta(days=i)), "end_at": None}}]
           for i in range(85)]
          + [["create_action", {"input": {"user_id": USER, "title": "真页事 %d" % i, "project_id": pid}}] for i in range(5)])
    s.js("window.__beforeReload = true; location.reload()")
    wait_for(lambda: s.js("return !window.__beforeReload && !!document.querySelector('.app-shell__menu')"), 15)
    nav("项目")
    card = wait_for(lambda: s.js("return [...document.querySelectorAll('a')].find(a => a.textContent.includes('真页大项目')) || null"), 15)
    check(card is not None, "the projects list shows the project")
    if card:
        s.js("arguments[0].scrollIntoView({block: 'center'})", card)
        s.click(card)
        graph_tab = s.find_role("tab", "🕸️ 关系图", seconds=15)
        check(graph_tab is not None, "the project page offers its graph")
        if graph_tab:
            s.click(graph_tab)
            chip = s.find_role("checkbox", "✅ 待办 · 5", seconds=15)
            check(chip is not None, "a chip offers the actions the cap hides, with their count",
                  s.js("return [...document.querySelectorAll('.graph-tab__type')].map(l => l.innerText)"))
            warning = wait_for(lambda: s.js("return document.querySelector('.entity-graph__capped')?.innerText || null"), 10)
            check(warning is not None and "待办 5" in warning, "the warning names what is hidden", warning)
            s.screenshot("pages-graph-chips.png")

    # --- Today stays true while open: an action falls due after 20 s.
    due = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=20)
    s.invoke("create_action", {"input": {"user_id": USER, "title": "真页将到期", "status": "open", "priority": 3,
                                         "due_at": iso(due)}})
    s.js("window.__beforeReload = true; location.reload()")
    wait_for(lambda: s.js("return !window.__beforeReload && !!document.querySelector('.app-shell__menu')"), 15)
    nav("今天")
    row_text = ("const a = [...document.querySelectorAll(\"section[aria-label='今日待办'] a\")]"
                ".find(x => x.innerText.includes('真页将到期')); return a ? a.innerText : null")
    before = wait_for(lambda: s.js(row_text), 15) and s.js(row_text)
    check(before is not None and "⏰" not in before, "Today lists the action, not yet due", before)
    time.sleep(max(0.0, (due - datetime.datetime.now(datetime.timezone.utc)).total_seconds()))
    turned = wait_for(lambda: "⏰" in (s.js(row_text) or ""), 15)
    check(turned, "left open, Today marks the action overdue once its time passes", s.js(row_text))

    # --- The calendar: an event ending at midnight as this month opens.
    now = datetime.datetime.now().astimezone()
    first = now.replace(day=1, hour=0, minute=0, second=0, microsecond=0)
    batch([["create_event", {"input": {"user_id": USER, "title": "真页跨夜", "type": "会议",
                                       "start_at": iso(first - datetime.timedelta(hours=2)), "end_at": iso(first)}}]])
    nav("日程")
    wait_for(lambda: "（本月）" in (s.body_text() or ""), 15)
    counts = s.js("const r = document.querySelector('[aria-label=\"类型\"]'); if (!r) return null;"
                  "const b = [...r.querySelectorAll('button')].find(x => x.innerText.includes('全部'));"
                  "const n = b && b.querySelector('.filter-group__count'); return n ? Number(n.textContent) : null")
    header = s.js("const m = /(\\d+) 个日程/.exec(document.body.innerText); return m ? Number(m[1]) : null")
    check(counts is not None and counts == header, "全部 counts what the header counts", [counts, header])
    check("真页跨夜" not in (s.body_text() or ""), "the event that ends as the month opens is not in the month")
