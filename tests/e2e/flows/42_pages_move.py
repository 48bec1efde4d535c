"""Pages left open move: with the board open, an action written by another
program to the same data folder (the headless driver) shows without the
window being hidden and shown, and turns overdue as its due time passes;
the same for an event on the open calendar.  A new action saved from the
board's own form is in view, marked and focused, on return, though its
group lies below a screenful of rows."""
import json, os, re, subprocess, time
from datetime import datetime, timedelta, timezone

from harness import wait_for

USER = "local-default"
# A minute's turn and the answer's way back: a row written elsewhere shows by then.
TURN_S = 75


def iso(t):
    return t.astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")


def driver_call(t, cmd, args):
    """One command through the headless driver on the program's own data
    folder, as another program writing to it: its answer, or None."""
    out = subprocess.run([os.path.join(os.path.dirname(t.binary), "tandrel-invoke")],
                         input="%s %s\n" % (cmd, json.dumps(args)), stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, timeout=60,
                         env=dict(os.environ, XDG_DATA_HOME=t.s.home)).stdout
    for line in out.splitlines():
        try:
            r = json.loads(line)
        except ValueError:
            continue
        if isinstance(r, dict) and "ok" in r:
            return r["ok"]
    return None


def header_overdue(s):
    """The board header's "N 已过期" figure (0 when none is said)."""
    text = s.js("return document.querySelector('.page-header__subtitle')?.textContent || ''") or ""
    m = re.search(r"(\d+) 已过期", text)
    return int(m.group(1)) if m else 0


def in_view(s, css):
    """Whether the element is wholly inside the window."""
    return s.js("const el = document.querySelector(arguments[0]); if (!el) return false;"
                "const r = el.getBoundingClientRect();"
                "return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight", css)


def written_elsewhere(t, cmd, record, row_css, path, page, kind):
    """A record the driver writes while `page` stays open at `path`: checks
    that its row (`row_css` with the record's id) shows by the next minute's
    turn without the window being hidden and shown; the record, or None."""
    s, check = t.s, t.check
    made = driver_call(t, cmd, {"input": record})
    check(isinstance(made, dict) and made.get("id"), "the driver writes an %s to the program's data folder" % kind, made)
    if not isinstance(made, dict):
        return None
    started = time.time()
    shown = wait_for(lambda: s.js("return !!document.querySelector(arguments[0])", row_css % made["id"]), TURN_S)
    check(shown, "the open %s shows the %s another program wrote, without hiding the window" % (page, kind))
    if shown:
        t.info("the driver's %s showed on the %s %.1f s after it was written" % (kind, page, time.time() - started))
    check(s.path() == path, "the %s stayed open" % page, s.path())
    return made


def board_moves(t):
    s, check = t.s, t.check
    s.nav("待办")
    check(s.wait_still(), "the board shows")
    before = header_overdue(s)
    # Due a little after the page's next minute's turn (the clock's minutes),
    # when the row shows: it falls due while the board stays open.
    due = datetime.now(timezone.utc) + timedelta(seconds=60 - time.time() % 60 + 15)
    made = written_elsewhere(t, "create_action", {"user_id": USER, "title": "E2E 别处写的待办", "status": "open",
                                                  "priority": 3, "due_at": iso(due)},
                             'li[data-action-id="%s"]', "/actions", "board", "action")
    if made is None:
        return
    left = (due - datetime.now(timezone.utc)).total_seconds()
    late = wait_for(lambda: header_overdue(s) >= before + 1, max(left, 0) + 20)
    check(late, "the open board counts the action overdue once its due time passed",
          (before, header_overdue(s)))
    # Done with: out of the later flows' way.
    s.invoke("delete_action", {"id": made["id"]})


def calendar_moves(t):
    s, check = t.s, t.check
    s.nav("日程")
    check(s.wait_still(), "the calendar shows")
    # Within this month, whatever the day.
    now = datetime.now().astimezone()
    start = now + timedelta(minutes=5)
    if start.month != now.month:
        start = now - timedelta(hours=1)
    made = written_elsewhere(t, "create_event", {"user_id": USER, "title": "E2E 别处写的日程", "type": "会面",
                                                 "start_at": iso(start)},
                             '[data-event-id="%s"]', "/calendar", "calendar", "event")
    if made is not None:
        s.invoke("delete_event", {"id": made["id"]})


def new_action_in_view(t):
    s, check = t.s, t.check
    # A screenful of rows above the group the new action goes to.
    filler = s.invoke_many([["create_action", {"input": {"user_id": USER, "title": "E2E 填满 %d" % i, "status": "open",
                                                        "priority": 3}}] for i in range(30)])
    ids = [r["ok"]["id"] for r in filler if isinstance(r, dict) and "ok" in r]
    check(len(ids) == 30, "thirty open actions fill the board", len(ids))
    s.nav("待办")
    s.click_link("/actions/new", "新建待办")
    s.fill("标题 *", "E2E 新写的等待中")
    s.choose("状态", "waiting")
    s.press("保存")
    check(bool(s.wait_path(lambda p: p == "/actions")), "保存 returns to the board", s.path())
    found = wait_for(lambda: [a for a in s.invoke("list_actions", {"user_id": USER, "limit": -1}).get("ok", [])
                              if a.get("title") == "E2E 新写的等待中"], 10)
    check(bool(found), "the action is made", found)
    if found:
        row = 'li[data-action-id="%s"]' % found[0]["id"]
        seen = wait_for(lambda: in_view(s, row), 10)
        check(seen, "the new action's row is in view on return, below a screenful of rows",
              s.js("const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r && [r.top, r.bottom, window.innerHeight]", row))
        check(s.js("return !!document.querySelector(arguments[0] + ' .action-row--new')", row), "its row is marked")
        check(s.js("return !!document.activeElement?.closest(arguments[0])", row), "its row has the focus")
        s.screenshot("new-action-in-view.png")
        ids.append(found[0]["id"])
    s.invoke_many([["delete_action", {"id": i}] for i in ids])


def run(t):
    board_moves(t)
    calendar_moves(t)
    new_action_in_view(t)
