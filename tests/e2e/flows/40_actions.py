"""Actions: a row dragged onto "✅ 已完成" with real pointer moves becomes
done with a completion time; unticking it makes it open with none."""
import time
from harness import wait_for

def centre(s, el):
    r = s.js("const r = arguments[0].getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]", el)
    return int(r[0]), int(r[1])


def drag(s, source, target):
    """Press on source, move past the 6 px start distance, glide onto target, release.
    Both are measured once they stand still (groups still loading move them)."""
    s.settle(source)
    s.settle(target)
    (sx, sy), (tx, ty) = centre(s, source), centre(s, target)
    r = s.req("POST", "/actions", {"actions": [{
        "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
        "actions": [
            {"type": "pointerMove", "origin": "viewport", "x": sx, "y": sy},
            {"type": "pointerDown", "button": 0},
            {"type": "pause", "duration": 80},
            {"type": "pointerMove", "origin": "viewport", "x": sx + 4, "y": sy + 4, "duration": 60},
            {"type": "pointerMove", "origin": "viewport", "x": sx + 10, "y": sy + 12, "duration": 60},
            {"type": "pointerMove", "origin": "viewport", "x": tx, "y": ty, "duration": 300},
            {"type": "pause", "duration": 120},
            {"type": "pointerUp", "button": 0},
        ]}]})
    s.req("DELETE", "/actions")
    return r


def run(t):
    s, check = t.s, t.check
    made = s.invoke("create_action", {"input": {"user_id": "local-default", "title": "E2E 拖到完成", "status": "waiting"}})
    check("ok" in made, "an action is made through the bridge", made)
    aid = made["ok"]["id"]

    s.nav("待办")
    row = s.find('li[data-action-id="%s"]' % aid, seconds=15)
    check(row is not None, "the action list shows the new row")
    target = s.find('section[data-status="done"]')
    check(target is not None, "the done group is a drop target")
    in_group = lambda status: s.js("return !!document.querySelector('section[data-status=\"' + arguments[0] + '\"] "
                                   "li[data-action-id=\"' + arguments[1] + '\"]')", status, aid)
    check(in_group("waiting"), "the row starts in ⏳ 等待中")

    drag(s, row, target)
    moved = wait_for(lambda: in_group("done"), 10)
    check(moved, "the dropped row moves to ✅ 已完成")
    stored = wait_for(lambda: (lambda r: r if r.get("ok", {}).get("status") == "done" else None)(
        s.invoke("get_action", {"id": aid})), 10)
    check(bool(stored) and stored["ok"].get("completed_at"), "the backend has it done with a completion time", stored)

    box = s.find('li[data-action-id="%s"] [role=checkbox]' % aid)
    label = s.js("return arguments[0].getAttribute('aria-label')", box)
    check(label == "标记未完成", "a done row offers 标记未完成", label)
    s.click(box)
    check(wait_for(lambda: in_group("open"), 10), "unticking moves it to 🔨 进行中")
    back = wait_for(lambda: (lambda r: r if r.get("ok", {}).get("status") == "open" else None)(
        s.invoke("get_action", {"id": aid})), 10)
    check(bool(back) and back["ok"].get("completed_at") is None, "the backend has it open with no completion time", back)
    s.screenshot("actions.png")

    # A status set in the list is what the edit form shows and keeps, even
    # with the action's page visited (and cached) before.
    s.nav("待办")
    s.click_link("/actions/new", "新建待办")
    s.type(s.find_role("textbox", "标题 *", 15), "E2E 列表改状态")
    s.press("保存")
    made = wait_for(lambda: [a for a in s.invoke("list_actions", {"user_id": "local-default", "limit": -1}).get("ok", [])
                             if a.get("title") == "E2E 列表改状态"], 10)
    check(made and made[0].get("status") in ("open", "inbox"), "the board's 新建待办 makes the action", made)
    eid = made[0]["id"]
    s.click_link("/actions/%s" % eid, "E2E 列表改状态")
    check(s.wait_text("E2E 列表改状态", 10), "the action's page shows it")
    s.nav("待办")
    box = s.find('li[data-action-id="%s"] [role=checkbox]' % eid, seconds=15)
    s.click(box)
    done_in_list = lambda: s.js("return !!document.querySelector('section[data-status=\"done\"] li[data-action-id=\"' + arguments[0] + '\"]')", eid)
    check(wait_for(done_in_list, 10), "ticking moves it to ✅ 已完成")
    wait_for(lambda: s.invoke("get_action", {"id": eid}).get("ok", {}).get("status") == "done", 10)
    s.click(s.find('li[data-action-id="%s"] a[aria-label="编辑"]' % eid))
    value = wait_for(lambda: s.js("const l = [...document.querySelectorAll('label.field')]"
                                  ".find(x => x.querySelector('.field__label')?.textContent === '状态');"
                                  " const c = l && l.querySelector('select');"
                                  " return c ? c.value : null"), 15)
    check(value == "done", "the edit form shows the status set in the list",
          (value, s.js("return location.pathname"), (s.body_text() or "")[:300]))
    s.click(s.find_role("button", "保存"))
    kept = wait_for(lambda: "/edit" not in (s.js("return location.pathname") or "/edit") and
                    s.invoke("get_action", {"id": eid}).get("ok"), 10)
    check(bool(kept) and kept.get("status") == "done" and kept.get("completed_at"),
          "saving the form keeps it done with its completion time", kept)
