"""The overlays above every page: "\\" opens quick capture, a typed line
with a contact made by the picker's inline creator is saved as an event by
Enter; "/" finds it and Enter lands on its address; a line naming the
oldest of more than fifty contacts proposes that contact and the time it
says; a reminder that falls due two seconds later shows a toast whose "✕"
dismisses it."""
import datetime, re, time
from harness import wait_for

ENTER = "\ue007"
ESCAPE = "\ue00c"

# The preview in the panel: whether a person sees it (an answer that comes
# before the pause after the last key ends is drawn ahead, out of reach and
# all but transparent) and the summary it shows.
PREVIEW = r"""
const p = document.querySelector('.quick-capture__preview');
if (!p) return null;
const s = p.querySelector('.quick-capture__summary');
return {seen: !p.closest('[aria-hidden="true"], [inert]') && getComputedStyle(p).opacity === '1',
        summary: s ? s.textContent : null};
"""


def run(t):
    s, check = t.s, t.check
    js, invoke = s.js, s.invoke

    def uid():
        r = invoke("get_local_user")
        return r["ok"]["id"]

    user_id = uid()
    s.nav("今天")
    wait_for(lambda: "今天" in (s.body_text() or ""))
    js("document.activeElement && document.activeElement.blur && document.activeElement.blur()")

    # --- quick capture ---------------------------------------------------
    s.keys(["\\"])
    panel = s.find_role("dialog", "快速记录")
    check(panel is not None, '"\\" opens the quick-capture panel')
    text = s.find_role("textbox", "记录内容")
    line = "下周三下午3点到4点和E2E客户甲开会讨论方案"
    s.type(text, line)
    kinds = s.find_role("radiogroup", "类型", seconds=15)
    check(kinds is not None, "the parser's proposal shows under the text")
    preview = js(PREVIEW)
    check(bool(preview) and preview["seen"] and "讨论方案" in (preview["summary"] or ""),
          "the preview shown is the whole line's, in full view", preview)
    event_radio = s.find_role("radio", "事件")
    if js("return arguments[0].getAttribute('aria-checked')", event_radio) != "true":
        t.info("the parser proposed another kind; choosing 事件")
        s.click(event_radio)
    s.screenshot("quick-capture-preview.png")

    picker = s.find_role("combobox", "对象")
    s.click(picker)
    create = s.find_role("button", "+ 新建联系人")
    check(create is not None, "the contact picker offers the inline creator")
    s.click(create)
    nickname = s.find_role("textbox", "昵称")
    s.type(nickname, "E2E客户甲")
    s.click(s.find_role("button", "保存"))
    chosen = wait_for(lambda: js("return arguments[0].getAttribute('placeholder')", s.find_role("combobox", "对象")) == "E2E客户甲")
    check(chosen, "the contact made by the inline creator becomes the chosen contact")
    contacts = invoke("list_contacts", {"p": {"user_id": user_id, "search": "E2E客户甲", "limit": 20, "cursor": None}})
    contact_id = None
    try:
        contact_id = next(c["id"] for c in contacts["ok"][0] if c["nickname"] == "E2E客户甲")
    except Exception:
        pass
    check(contact_id is not None, "the new contact is stored", contacts)

    s.click(s.find_role("textbox", "记录内容"))
    s.keys([ENTER])
    saved = s.wait_text("已记录 ✓", 10)
    check(saved, 'Enter in the text area saves and shows "已记录 ✓"')
    closed = wait_for(lambda: s.find_role("dialog", "快速记录", seconds=0.2) is None, 5)
    check(closed, "the panel closes after saving")

    events = invoke("list_events", {"user_id": user_id})
    stored = [e for e in (events.get("ok") or []) if e.get("contact_id") == contact_id]
    check(len(stored) == 1, "one event is stored for that contact", events)
    if stored:
        ev = stored[0]
        check(ev.get("type") == "其他", 'the event has type "其他"', ev.get("type"))
        check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", ev.get("start_at", "")) is not None,
              "its start time is UTC text with milliseconds and Z", ev.get("start_at"))
        end_at = ev.get("end_at") or ""
        try:
            length = (datetime.datetime.fromisoformat(end_at.replace("Z", "+00:00")) -
                      datetime.datetime.fromisoformat(ev.get("start_at", "").replace("Z", "+00:00")))
        except ValueError:
            length = None
        check(length == datetime.timedelta(hours=1), "the line's range (3点到4点) is the event's start and end", end_at)
        title = ev.get("title", "")
        t.info("stored event: %r at %s" % (title, ev.get("start_at")))

        # --- the search palette -------------------------------------------
        js("document.activeElement && document.activeElement.blur && document.activeElement.blur()")
        s.keys(["/"])
        box = s.find_role("textbox", "搜索关键词")
        check(box is not None, '"/" opens the search palette')
        s.type(box, "讨论方案")
        found = wait_for(lambda: js(
            "return [...document.querySelectorAll('[role=option]')].some(o => o.textContent.includes(arguments[0]))",
            title), 15)
        check(found, "the palette finds the new event", s.body_text())
        s.screenshot("search-palette.png")
        s.keys([ENTER])
        # The first item may be the contact or the event; the event section
        # comes after the contacts, so open it by its own row when needed.
        landed = wait_for(lambda: js("return location.pathname + location.search").startswith(("/events/", "/contacts/")), 5)
        where = js("return location.pathname + location.search")
        if where.startswith("/contacts/"):
            check(where == "/contacts/%s?from=/search" % contact_id, "Enter opened the first item (the contact)", where)
            s.keys(["/"])
            box = s.find_role("textbox", "搜索关键词")
            s.type(box, "讨论方案")
            wait_for(lambda: js("return document.querySelectorAll('[role=option]').length") > 0, 15)
            js("const o = [...document.querySelectorAll('[role=option]')].find(o => o.dataset.itemKey.startsWith('event:'));"
               "o && o.focus()")
            s.keys([ENTER])
            wait_for(lambda: js("return location.pathname").startswith("/events/"), 5)
            where = js("return location.pathname + location.search")
        check(landed and where == "/events/%s?from=/search" % ev["id"], "Enter lands on the event's address with from=/search", where)

    # --- no microphone: the round button just opens the panel --------------
    s.nav("今天")
    s.click(s.find_role("button", "语音快速记录"))
    check(s.find_role("dialog", "快速记录") is not None, "without a microphone the round button opens the panel")
    time.sleep(0.5)
    check(s.find_role("button", "语音输入", seconds=0.5) is None, "without a microphone the panel shows no microphone button")
    s.click(s.find_role("button", "取消"))

    # --- the whole address book --------------------------------------------
    # The contact is older than 51 others: beyond any first page the panel
    # loads, and beyond the 50 newest the parser once looked at.
    oldest = invoke("create_contact", {"input": {"user_id": user_id, "nickname": "E2E老客户乙"}}).get("ok", {}).get("id")
    newer = [invoke("create_contact", {"input": {"user_id": user_id, "nickname": "E2E新客户%02d" % i}}).get("ok", {}).get("id")
             for i in range(51)]
    check(oldest is not None and all(newer), "52 contacts are made through the bridge")
    s.nav("今天")
    js("document.activeElement && document.activeElement.blur && document.activeElement.blur()")
    s.keys(["\\"])
    s.type(s.find_role("textbox", "记录内容"), "后天上午十点和E2E老客户乙碰头")
    named = wait_for(lambda: js("return arguments[0].getAttribute('placeholder') || arguments[0].value",
                                s.find_role("combobox", "对象")) == "E2E老客户乙", 15)
    check(named, "the preview names the oldest contact of the address book",
          js("return arguments[0].getAttribute('placeholder')", s.find_role("combobox", "对象")))
    want = (datetime.date.today() + datetime.timedelta(days=2)).strftime("%Y-%m-%dT10:00")
    shown = js("return (document.querySelector('input[type=datetime-local]') || {}).value")
    check(shown == want, "the preview shows the day after tomorrow at 10:00", shown)
    preview = js(PREVIEW)
    check(bool(preview) and preview["seen"] and "碰头" in (preview["summary"] or ""),
          "the preview naming the contact is the whole line's, in full view", preview)
    s.screenshot("quick-capture-address-book.png")
    s.click(s.find_role("button", "取消"))
    box = wait_for(lambda: s.script_dialog(), 5)
    check(bool(box) and box.get("text") == "有未保存的修改，确定离开吗？",
          "取消 with a typed line asks the one leave question", box)
    if box:
        s.press_script_dialog("click:确定")
    check(wait_for(lambda: s.find_role("dialog", "快速记录", seconds=0.2) is None, 5), "确定 closes the panel")

    # The palette's contacts come back full (the backend sends 20 of each
    # kind): the section says how many the search finds in all.
    js("document.activeElement && document.activeElement.blur && document.activeElement.blur()")
    s.keys(["/"])
    box = s.find_role("textbox", "搜索关键词")
    s.type(box, "E2E新客户")
    section_title = ("const g = document.querySelector('[role=group][aria-label=联系人]');"
                     "return g ? g.firstElementChild.textContent : null")
    counted = wait_for(lambda: js(section_title) == "联系人 · 20 / 51", 15)
    check(counted, "a full list of the palette says how many the search finds (20 / 51)", js(section_title))
    check(js("return document.querySelectorAll('[role=group][aria-label=联系人] [role=option]').length") == 20,
          "the palette lists the 20 contacts the backend sent")
    s.screenshot("search-palette-full-list.png")
    s.keys([ESCAPE])
    check(wait_for(lambda: s.find_role("dialog", "搜索", seconds=0.2) is None, 5), "Escape closes the palette")
    for cid in [oldest] + newer:
        invoke("delete_contact", {"id": cid})

    # --- a reminder toast --------------------------------------------------
    s.nav("今天")
    trigger = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=2)).strftime("%Y-%m-%dT%H:%M:%S.000Z")
    created = invoke("create_reminder", {"input": {"user_id": user_id, "trigger_at": trigger, "kind": "time",
                                                   "contact_id": contact_id}})
    reminder_id = (created.get("ok") or {}).get("id")
    check(reminder_id is not None, "a reminder is created through the bridge", created)
    toast = wait_for(lambda: js("return document.querySelectorAll('.toast').length") > 0, 20)
    check(toast, "the due reminder shows a toast")
    time.sleep(0.3)  # past the card's slide-in
    # The card leaves by itself 8 s after it shows: ✕ is pressed before
    # anything slow (the picture is taken of the next card).
    t.info("toasts: %r" % js("return [...document.querySelectorAll('.toast')].map(t => t.textContent)"))
    close = s.find_role("button", "关闭提醒")
    s.click(close)
    gone = wait_for(lambda: js("return document.querySelectorAll('.toast').length") == 0, 5)
    check(gone, "✕ closes the toast")
    def dismissed():
        r = invoke("list_reminders", {"user_id": user_id, "include_dismissed": True})
        return any(x.get("id") == reminder_id and x.get("dismissed") for x in (r.get("ok") or []))
    check(wait_for(dismissed, 15), '"list_reminders" shows the reminder dismissed',
          invoke("list_reminders", {"user_id": user_id, "include_dismissed": True}))

    # A long unbroken name stays inside its card, at 800 px as at 1280.
    long_name = "W" * 200
    made = invoke("create_contact", {"input": {"user_id": user_id, "nickname": long_name}})
    long_id = (made.get("ok") or {}).get("id")
    check(long_id is not None, "a contact with a 200-letter unbroken name is made", made)
    s.req("POST", "/window/rect", {"width": 800, "height": 700})
    trigger = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=2)).strftime("%Y-%m-%dT%H:%M:%S.000Z")
    invoke("create_reminder", {"input": {"user_id": user_id, "trigger_at": trigger, "kind": "time",
                                         "contact_id": long_id}})
    shown = wait_for(lambda: js("return [...document.querySelectorAll('.toast__body')]"
                                ".some(b => b.textContent.startsWith('WWWW'))"), 20)
    check(shown, "the reminder of the contact with the long name shows a toast")
    wait_for(lambda: js(SLID_IN), 5)
    s.screenshot("reminder-toast.png")
    # Where the card rests: its layout box in the stack, whatever frame its
    # slide-in shows.
    box = js("const b = [...document.querySelectorAll('.toast__body')].find(b => b.textContent.startsWith('WWWW'));"
             "const c = b.closest('.toast'), stack = c.offsetParent.getBoundingClientRect();"
             "const card = {left: stack.left + c.offsetLeft, right: stack.left + c.offsetLeft + c.offsetWidth};"
             "return {left: card.left, right: card.right, width: innerWidth,"
             " overflow: b.scrollWidth - b.clientWidth, cardOverflow: b.closest('.toast').scrollWidth"
             "  - b.closest('.toast').clientWidth}")
    check(box and box["left"] >= 0 and box["right"] <= box["width"] and box["overflow"] <= 0
          and box["cardOverflow"] <= 0, "the long name breaks inside the card, and the card inside the window", box)
    s.screenshot("reminder-toast-long-name-800.png")
    for el in js("return [...document.querySelectorAll('.toast__close')]") or []:
        s.click(el)
    s.req("POST", "/window/rect", {"width": 1280, "height": 820})
    invoke("delete_contact", {"id": long_id})

    reminder_cards_leave_the_page_uncovered(t)


# Brings every reminder card to where it rests after its slide-in (the web
# view under Xvfb may hold an animation at its first frame for seconds).
SLID_IN = ("document.querySelectorAll('.toast').forEach(c => c.getAnimations().forEach(a => a.finish()));"
           "return [...document.querySelectorAll('.toast')].every(c => c.getAnimations().every(a => a.playState === 'finished'))")


# Every control of the page, a row's date, ⚡ and 🔍 that a reminder card
# lies over, as "class: text".
UNDER_CARDS = """
// Each card's layout box in its stack (where it rests, whatever frame its slide-in shows).
const cards = [...document.querySelectorAll('.toast, .toast-stack__more')].map(c => {
  const p = c.offsetParent.getBoundingClientRect(), left = p.left + c.offsetLeft, top = p.top + c.offsetTop;
  return {left: left, top: top, right: left + c.offsetWidth, bottom: top + c.offsetHeight};
});
const over = r => cards.some(c => r.width > 0 && r.height > 0 && r.left < c.right - 0.5 && c.left < r.right - 0.5
                                  && r.top < c.bottom - 0.5 && c.top < r.bottom - 0.5);
const shown = r => r.bottom > 0 && r.top < innerHeight && r.right > 0 && r.left < innerWidth;
const under = [...document.querySelectorAll('.quick-fab, .bottom-nav__search, .app-shell__content a, '
    + '.app-shell__content button, .app-shell__content input, .app-shell__content .row-card__meta')]
  .filter(e => { const r = e.getBoundingClientRect(); return shown(r) && over(r); })
  .map(e => (e.className || e.tagName) + ': ' + (e.textContent || '').slice(0, 24));
return {cards: cards.length, under: under};
"""


def reminder_cards_leave_the_page_uncovered(t):
    """Reminder cards, two of them with long Chinese texts, cover neither ⚡
    nor any link, button or date of Today's rows while they show, at 800 px
    as at 1280."""
    s, check, invoke = t.s, t.check, t.s.invoke
    user_id = invoke("get_local_user")["ok"]["id"]
    soon = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(hours=2)
    long_title = "和长期合作伙伴司马相如讨论明年第一季度华东区新产品上市推广方案的预算与分工"
    made = []
    for i in range(10):
        a = invoke("create_action", {"input": {"user_id": user_id, "title": "%02d %s" % (i, long_title), "status": "open",
                                                "due_at": (soon + datetime.timedelta(minutes=i)).strftime("%Y-%m-%dT%H:%M:00.000Z")}})
        made.append(("delete_action", (a.get("ok") or {}).get("id")))
    who = invoke("create_contact", {"input": {"user_id": user_id, "nickname": "欧阳娜娜（华东区渠道总监兼新零售事业部负责人，常驻上海徐家汇办公室）"}})
    who_id = (who.get("ok") or {}).get("id")
    made.append(("delete_contact", who_id))
    tomorrow = (datetime.date.today() + datetime.timedelta(days=1)).isoformat()
    meeting = invoke("create_event", {"input": {"user_id": user_id, "title": "季度复盘：" + long_title, "type": "会面",
                                                 "start_at": tomorrow + "T10:00:00+08:00", "end_at": tomorrow + "T11:00:00+08:00"}})
    meeting_id = (meeting.get("ok") or {}).get("id")
    check(who_id is not None and meeting_id is not None, "a contact and an event with long Chinese texts are made", meeting)
    made.append(("delete_event", meeting_id))
    for width, height in ((800, 700), (1280, 820)):
        s.req("POST", "/window/rect", {"width": width, "height": height})
        s.nav("今天")
        # The rows were made behind the page's back: it reads them anew.
        s.js("location.reload()")
        check(s.wait_text("04 " + long_title[:20], 20), "Today lists the actions due soon at %d px" % width)
        trigger = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=2)).strftime("%Y-%m-%dT%H:%M:%S.000Z")
        invoke("create_reminder", {"input": {"user_id": user_id, "trigger_at": trigger, "kind": "time", "contact_id": who_id}})
        invoke("create_reminder", {"input": {"user_id": user_id, "trigger_at": trigger, "kind": "event", "event_id": meeting_id,
                                             "contact_id": who_id}})
        # A card leaves by itself 8 s after it shows: it is measured as soon
        # as it has slid in, the picture taken after.
        shown = wait_for(lambda: s.js("return document.querySelectorAll('.toast').length") >= 1, 20)
        check(shown, "the due reminders show cards at %d px" % width)
        wait_for(lambda: s.js(SLID_IN), 5)
        found = s.js(UNDER_CARDS)
        check(found and found["cards"] >= 1 and found["under"] == [],
              "the cards cover neither ⚡ nor a link, button or date of the page at %d px" % width, found)
        s.screenshot("reminder-cards-today-%d.png" % width)
        for el in s.js("return [...document.querySelectorAll('.toast__close')]") or []:
            s.click(el)
        wait_for(lambda: s.js("return document.querySelectorAll('.toast').length") == 0, 5)
    for cmd, rid in made:
        if rid:
            invoke(cmd, {"id": rid})
