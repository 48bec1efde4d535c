"""Every width: at 1920, 1280, 800 and 600 px the main pages, filled with long
Chinese, Latin and emoji records and enough rows to pass under the floating
buttons, are reached as a user reaches them (navigation, rows, buttons, the
search palette, the back link to the search page, the notes page's file
button) and checked:
- nothing scrolls sideways;
- a contact's own name always has its width (the list, the palette, the
  search page, the contact header), long values stay in their column;
- rows of a 130-character summary or title (Today's 近期互动, a contact's
  互动 and 待办, the palette's and the search page's 互动 and 待办) keep the
  date, the status, the chips and the person: the summary alone gives way;
- at rest, at the top, the middle and the end of the page, no text, button,
  link or field lies beneath ⚡, 🔍 or the drawer's ☰; a focused field of a
  layer over the corner sends ⚡ and 🔍 aside;
- narrow windows fold the calendar's and projects' filters behind 筛选, the
  Markdown toolbar stays one line that scrolls sideways, and the Markdown
  editor shows one pane at a time (编辑 or 预览) instead of a cramped split
  (at 600 and 800 px; side by side at 1280 and 1920 px).
A picture of each page at each width is kept in the run's folder."""
import os
import time
from harness import wait_for

USER = "local-default"
LONG_CJK = "关于下一季度跨部门合作与客户关系维护的长期规划和具体执行步骤的详细讨论记录以及后续安排"
LONG_LATIN = "Quarterly-cross-functional-partnership-and-customer-relationship-planning-notes"
COMPANY = "北京某某某某国际科技发展股份有限公司华东区域销售与市场联合事业部"
EMOJI = "🎉🚀📈🤝"
# A summary and a title of 130 characters, found by their first word.
WIDE = "宽行测量"
WIDE_TEXT = (WIDE + LONG_CJK + LONG_LATIN + LONG_CJK)[:130]
WIDE_PERSON = "周" + LONG_LATIN[:40]
FILLER = "宽度"
MD_FILE = "宽度-纪要.md"

# (width, height) of the window; 600 px is below the bottom-navigation break.
SIZES = [(1920, 1080), (1280, 820), (800, 700), (600, 700)]
# The first row of the lists whose filters fold in a narrow window.
FIRST_ROW = {"待办": "li[data-action-id]", "日程": ".calendar-day", "项目": "ul.project-cards > li"}


# Widths of the content area and of everything inside it that overflows the
# area's right edge (at most five, with its class and text for the report).
SIDEWAYS = """
const area = document.querySelector('.app-shell__content');
if (!area) return null;
const right = area.getBoundingClientRect().right + 1;
const over = [];
for (const el of area.querySelectorAll('*')) {
  const r = el.getBoundingClientRect();
  if (r.width > 0 && r.right > right) over.push(el.tagName + '.' + el.className + ' ' + (el.textContent || '').slice(0, 30));
  if (over.length >= 5) break;
}
return {scroll: area.scrollWidth, client: area.clientWidth, doc: document.documentElement.scrollWidth,
        win: window.innerWidth, over: over};
"""

# What lies beneath the floating buttons where they rest, with the page at
# its top, its middle and its end: every element of the content area that
# shows text of its own or takes a click or the focus (rows, their times,
# buttons, links, fields), as much of it as its scrolling boxes let show.
BENEATH = r"""
const area = document.querySelector('.app-shell__content');
if (!area) return null;
const shown = (el) => { const st = getComputedStyle(el); return st.display !== 'none' && st.visibility !== 'hidden'; };
const buttons = [...document.querySelectorAll('.quick-fab, .bottom-nav__search, .app-shell__drawer-button')].filter(shown)
  .map((b) => [b.getAttribute('aria-label'), b.getBoundingClientRect()]);
const takes = 'a[href],button,input,select,textarea,[tabindex],[role=button],[contenteditable=true],img';
const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const visible = (el) => {
  let r = el.getBoundingClientRect();
  let box = {left: r.left, top: r.top, right: r.right, bottom: r.bottom};
  for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
    const st = getComputedStyle(p);
    if (st.overflowX === 'visible' && st.overflowY === 'visible') continue;
    const q = p.getBoundingClientRect();
    box = {left: Math.max(box.left, q.left), top: Math.max(box.top, q.top),
           right: Math.min(box.right, q.right), bottom: Math.min(box.bottom, q.bottom)};
  }
  return box.right > box.left && box.bottom > box.top ? box : null;
};
const end = Math.max(0, area.scrollHeight - area.clientHeight);
const found = [];
for (const [where, pos] of [['top', 0], ['middle', end / 2], ['end', end]]) {
  area.scrollTop = pos;
  for (const el of area.querySelectorAll('*')) {
    const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
    if (!own && !el.matches(takes)) continue;
    const r = el.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0 || !buttons.some(([, b]) => meets(r, b))) continue;
    const box = visible(el);
    if (!box || !shown(el)) continue;
    for (const [name, b] of buttons) {
      if (meets(box, b)) found.push(where + ': ' + name + ' over ' + el.tagName + '.' + el.className + ' "' +
                                    (el.textContent || el.getAttribute('aria-label') || '').trim().slice(0, 24) + '"');
    }
    if (found.length >= 6) break;
  }
}
area.scrollTop = 0;
return {buttons: buttons.length, found: found};
"""

# The rows of a list holding the 130-character text: the summary or title
# (first selector) must give way and end in "…", and must keep some width;
# every date, status and chip (second selector) must show whole on one line;
# every person's name (third) must keep at least three characters' width.
WIDE_ROWS = r"""
const [rowSel, titleSel, keepSel, nameSel, word] = arguments;
const lines = (el) => { const r = document.createRange(); r.selectNodeContents(el);
  return new Set([...r.getClientRects()].filter(x => x.width > 0).map(x => Math.round(x.top))).size; };
const inked = (el) => { const r = document.createRange(); r.selectNodeContents(el); return r.getBoundingClientRect().width; };
const rows = [...document.querySelectorAll(rowSel)].filter(r => r.textContent.includes(word));
return rows.map((row) => {
  const t = row.querySelector(titleSel);
  const keeps = [...row.querySelectorAll(keepSel)].filter(k => k !== t && !k.contains(t) && k.textContent.trim() !== '');
  const names = [...row.querySelectorAll(nameSel)];
  const em = parseFloat(getComputedStyle(row).fontSize) || 14;
  return {
    title: t ? {width: t.clientWidth, cut: t.scrollWidth > t.clientWidth + 1,
                ellipsis: getComputedStyle(t).textOverflow === 'ellipsis', lines: lines(t)} : null,
    keeps: keeps.map(k => ({text: k.textContent.trim().slice(0, 20), lines: lines(k),
                            whole: k.scrollWidth <= k.clientWidth + 1 && inked(k) <= k.getBoundingClientRect().width + 1})),
    names: names.map(n => ({text: n.textContent.trim().slice(0, 12), width: n.clientWidth, full: n.scrollWidth,
                            hover: (n.closest('[title]') || {}).title || '', few: Math.min(n.scrollWidth, 3 * em) - 1})),
  };
});
"""


def wide_rows(t, width, where, row, title, keep, name="_none_", rows=1):
    """Checks the rows of one list that hold the 130-character text (at least `rows` of them)."""
    s, check = t.s, t.check
    got = wait_for(lambda: (lambda v: v if v and len(v) >= rows else None)(s.js(WIDE_ROWS, row, title, keep, name, WIDE)), 10)
    bad = []
    for r in got or []:
        tt = r["title"]
        if not tt or not tt["cut"] or not tt["ellipsis"] or tt["width"] < 24 or tt["lines"] != 1:
            bad.append(("summary", tt))
        bad += [("keeps", k) for k in r["keeps"] if not k["whole"] or k["lines"] != 1]
        bad += [("name", n) for n in r["names"] if n["width"] < n["few"] or (n["full"] > n["width"] + 1 and not n["hover"])]
    check(bool(got) and not bad,
          "at %d px %s: the 130-character text gives way, and the date, status, chips and name keep their width"
          % (width, where), bad or got)


def picture(t, name):
    """Keeps what the window shows under name in the run's folder.  The
    driver's picture can hang on a loaded machine: a short wait, and None
    when it did not come."""
    try:
        shot = t.s.picture(timeout=10)
    except Exception as e:  # only a help for people reading the run
        t.info("picture %s not taken: %s" % (name, e))
        return None
    if shot is None:
        return None
    with open(os.path.join(t.s.work, name), "wb") as f:
        f.write(shot)
    return name


def seed(s):
    """The long records, and rows enough to fill each list past the floating buttons."""
    today = time.strftime("%Y-%m-%d")
    month = time.strftime("%Y-%m-")
    # The long records come last, so the newest-first lists show them at the top.
    records = [
        ["create_contact", {"input": {"user_id": USER, "nickname": "Ann", "name": LONG_LATIN, "company": COMPANY,
                                      "phone": "13800138000", "email": LONG_LATIN.lower() + "@example-company.com",
                                      "wechat": "wxid_" + LONG_LATIN}}],
        ["create_contact", {"input": {"user_id": USER, "nickname": "张" + LONG_CJK[:20], "company": COMPANY + LONG_LATIN}}],
        ["create_note", {"input": {"user_id": USER, "title": LONG_CJK + LONG_LATIN, "body": (LONG_CJK + " " + LONG_LATIN) * 3}}],
        ["create_project", {"input": {"user_id": USER, "title": LONG_CJK[:50], "template": "general"}}],
        ["create_project", {"input": {"user_id": USER, "title": LONG_LATIN, "template": "general"}}],
        ["create_action", {"input": {"user_id": USER, "title": LONG_CJK[:47], "status": "open", "due_at": today + "T18:00:00Z"}}],
        ["create_action", {"input": {"user_id": USER, "title": LONG_LATIN, "status": "open"}}],
        ["create_event", {"input": {"user_id": USER, "title": LONG_CJK[:47], "type": "meeting", "start_at": today + "T09:00:00Z"}}],
        ["create_event", {"input": {"user_id": USER, "title": LONG_LATIN, "type": "meeting", "start_at": today + "T10:00:00Z"}}],
    ]
    calls = []
    for i in range(24):
        text = [LONG_CJK[i:i + 18], LONG_LATIN[i:i + 40], EMOJI + LONG_CJK[:12]][i % 3]
        calls.append(["create_contact", {"input": {"user_id": USER, "nickname": "%s%02d %s" % (FILLER, i, text[:10]),
                                                   "company": text + COMPANY[:i % 9]}}])
        calls.append(["create_action", {"input": {"user_id": USER, "title": "%s%02d %s" % (FILLER, i, text), "status": "open",
                                                  "due_at": today + "T%02d:30:00Z" % (i % 20)}}])
        calls.append(["create_event", {"input": {"user_id": USER, "title": "%s%02d %s" % (FILLER, i, text), "type": "meeting",
                                                 "start_at": month + "%02dT%02d:00:00Z" % (1 + i % 27, 8 + i % 10)}}])
        if i < 14:
            calls.append(["create_project", {"input": {"user_id": USER, "title": "%s%02d %s" % (FILLER, i, text),
                                                       "template": ["general", "sales", "product_dev"][i % 3]}}])
            calls.append(["create_note", {"input": {"user_id": USER, "title": "%s%02d %s" % (FILLER, i, text),
                                                    "body": text * 4}}])
    fill = len(calls)
    calls += records
    s.req("POST", "/timeouts", {"script": 120000})
    made = [a.get("ok", {}).get("id") if isinstance(a.get("ok"), dict) else None
            for a in s.invoke_many(calls) or []]
    # A long-named contact with an interaction and an action of 130 characters each.
    person = s.invoke("create_contact", {"input": {"user_id": USER, "nickname": WIDE_PERSON, "company": COMPANY}}).get("ok") or {}
    if person.get("id"):
        now = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() - 60))
        s.invoke_many([
            ["create_interaction", {"input": {"user_id": USER, "contact_id": person["id"], "occurred_at": now, "channel": "微信",
                                              "summary": WIDE_TEXT}}],
            ["create_action", {"input": {"user_id": USER, "title": WIDE_TEXT, "status": "open", "contact_id": person["id"],
                                         "due_at": today + "T00:05:00Z"}}],
        ])
    undo = {"create_contact": "delete_contact", "create_action": "delete_action", "create_event": "delete_event",
            "create_project": "delete_project", "create_note": "delete_note"}
    filler = [(undo[c[0]], rid) for c, rid in zip(calls[:fill], made[:fill]) if rid]
    return made[fill:], filler


def reload(s):
    s.js("window.__beforeReload = true; location.reload()")
    wait_for(lambda: s.js("return !window.__beforeReload && document.readyState === 'complete'"
                          " && !!document.querySelector('.app-shell')"), 20)


def settle(s):
    """Waits for the section's page (the Markdown editor's own page among
    them) to be drawn, at rest and loaded."""
    wait_for(lambda: s.js("return !!document.querySelector('.app-shell__content :is(.page, .md-editor-page)')"), 10)
    s.wait_still()
    wait_for(lambda: not s.js("return !!document.querySelector('.loading-line')"), 10)


SECTIONS = {"今天": "/today", "联系人": "/contacts", "待办": "/actions", "日程": "/calendar", "笔记": "/notes",
            "项目": "/projects"}


def section(s, label):
    """The frame's navigation entry label; in the phone layout the sections
    beyond the bar's four are in its 更多 sheet.  A click that landed while
    the drawer still slid in is made again.  True once the section shows."""
    for _ in range(2):
        reach(s, label)
        if s.wait_path(lambda p: p.split("?")[0] == SECTIONS[label], 5):
            return True
    return False


def reach(s, label):
    shown = s.js("const on = (sel) => { const b = document.querySelector(sel);"
                 "  return !!b && getComputedStyle(b).display !== 'none' && b.getBoundingClientRect().width > 0; };"
                 "return {more: on('button[aria-label=\"打开更多\"]'), drawer: on('.app-shell__drawer-button'),"
                 "  open: !!document.querySelector('.app-shell--drawer-open')}")
    if shown["more"] and label in ("笔记", "项目"):
        s.click(s.shown_button("打开更多"))
        row = wait_for(lambda: s.js("return [...document.querySelectorAll('.more-sheet__row')]"
                                    ".find(b => b.textContent.includes(arguments[0])) || null", label), 10)
        s.wait_still(3)  # the sheet slides up; press its row once it rests
        s.click(row)
        wait_for(lambda: not s.js("return !!document.querySelector('.more-sheet')"), 5)
        return
    if shown["drawer"] and not shown["more"] and not shown["open"]:
        # The drawer is opened first and pressed once it rests.
        s.click(s.shown_button("打开菜单"))
        s.wait_still(3)
    s.nav(label)


def run(t):
    s, check = t.s, t.check
    lang = s.js("return navigator.language")
    check(lang == "zh-CN", "the page's language is zh-CN whatever the system's, so date fields read year/month/day", lang)
    kept, filler = seed(s)
    check(all(kept) and len(filler) == 24 * 3 + 14 * 2, "the long-text records and the filling rows are made",
          [kept, len(filler)])
    with open(os.path.join(t.work, MD_FILE), "w", encoding="utf-8") as f:
        f.write("# " + LONG_CJK + "\n\n" + (LONG_CJK + " " + LONG_LATIN + " " + EMOJI + "\n\n") * 12)
    reload(s)

    before = s.req("GET", "/window/rect")
    try:
        for width, height in SIZES:
            got = s.req("POST", "/window/rect", {"width": width, "height": height})
            settled = wait_for(lambda: s.js("return window.innerWidth") == width, 10)
            check(settled, "the window takes %d px" % width, [got, s.js("return window.innerWidth")])
            if settled:
                started = time.time()
                tour(t, width)
                t.info("%d px: %.1f s" % (width, time.time() - started))
        aside(t)
    finally:
        if isinstance(before, dict) and before.get("width"):
            s.req("POST", "/window/rect", {"width": before["width"], "height": before["height"]})
            wait_for(lambda: s.js("return window.innerWidth") == before["width"], 10)
        s.set_dialog_answer(None)
        for command, rid in filler:
            s.invoke(command, {"id": rid})
        # Rows were deleted behind the page's back: the next flows start
        # from a fresh load with an empty cache.
        reload(s)
        section(s, "今天")


def tour(t, width):
    s, check = t.s, t.check
    shots = [True]

    def look(name, shoot=True):
        """The checks every page takes, then its picture (unless told not to)."""
        settle(s)
        m = s.js(SIDEWAYS)
        check(isinstance(m, dict) and m["scroll"] <= m["client"] and m["doc"] <= m["win"],
              "%s at %d px does not scroll sideways" % (name, width), m)
        b = s.js(BENEATH)
        check(isinstance(b, dict) and b["buttons"] >= 1 and not b["found"],
              "%s at %d px: at rest nothing lies beneath the floating buttons" % (name, width), b)
        if shoot and shots[0]:
            # The editor page gives the driver its picture once the text has the focus.
            s.js("document.querySelector('.md-editor-host .cm-content')?.focus()")
            shots[0] = picture(t, "%s-%d.png" % (name, width)) is not None

    def folds(label):
        if width > 800:
            return
        wait_for(lambda: s.js("return !!document.querySelector(arguments[0])", FIRST_ROW[label]), 10)
        top = s.js("const r = document.querySelector(arguments[0]);"
                   "const b = [...document.querySelectorAll('button.split__filters-toggle')]"
                   "  .some(x => x.offsetParent !== null && /筛选/.test(x.textContent));"
                   "const f = document.querySelector('aside[aria-label=\"筛选\"]');"
                   "return {toggle: b, filters: f ? f.offsetHeight : -1,"
                   "  top: r ? Math.round(r.getBoundingClientRect().top) : null, screen: window.innerHeight}",
                   FIRST_ROW[label])
        check(isinstance(top, dict) and top["toggle"] and top["filters"] == 0
              and top["top"] is not None and top["top"] < top["screen"],
              "%s at %d px folds its filters behind 筛选 and shows its first row in the first screen" % (label, width), top)

    check(section(s, "今天"), "at %d px the navigation reaches 今天" % width, s.path())
    look("today")
    recent = "section[aria-label='近期互动'] .row-card"
    wide_rows(t, width, "Today's 近期互动", recent, ".row-card__title", ".row-card__meta, .badge", ".contact-badge__name")
    wide_rows(t, width, "Today's 今日待办", "section[aria-label='今日待办'] .row-card", ".row-card__title",
              ".row-card__meta", ".contact-badge__name")
    if width in (800, 1280):
        s.js("document.querySelector(arguments[0])?.scrollIntoView({block: 'center'})", recent)
        s.wait_still(3)
        picture(t, "today-recent-%d.png" % width)

    # The contacts list: a short name shows whole, a long one keeps a readable width.
    check(section(s, "联系人"), "at %d px the navigation reaches 联系人" % width, s.path())
    names = wait_for(lambda: s.js(
        "const rows = [...document.querySelectorAll('.contact-row')].filter(r => /Ann|张关于/.test(r.textContent));"
        "if (rows.length < 2) return null;"
        "return rows.map(r => { const t = r.querySelector('.row-card__title');"
        "  return [t.textContent, t.clientWidth, t.scrollWidth]; });"), 10)
    ann = [n for n in (names or []) if n[0] == "Ann"]
    check(bool(ann) and ann[0][1] >= ann[0][2], "at %d px the contact row shows the whole short name Ann" % width, names)
    long_name = [n for n in (names or []) if n[0].startswith("张")]
    check(bool(long_name) and long_name[0][1] >= 48,
          "at %d px a long name keeps a readable width beside its company" % width, names)
    look("contacts")

    # A long name's own page: the header shows it, or ends it in an ellipsis with the whole name on hover.
    s.click_link("/contacts/", "张" + LONG_CJK[:6])
    head = wait_for(lambda: s.js(
        "const n = document.querySelector('.contact-head__name');"
        "if (!n) return null; const st = getComputedStyle(n);"
        "return {width: n.clientWidth, whole: n.scrollWidth <= n.clientWidth, ellipsis: st.textOverflow === 'ellipsis',"
        "  title: n.title, text: n.textContent}"), 10)
    check(isinstance(head, dict) and head["width"] >= 48 and (head["whole"] or (head["ellipsis"] and head["title"] == head["text"])),
          "at %d px the contact header shows a long name, or ends it in an ellipsis with the whole name on hover" % width, head)
    if shots[0]:
        s.wait_still(3)
        shots[0] = picture(t, "contact-head-%d.png" % width) is not None

    # Ann's page: the name whole, a long e-mail and WeChat id inside their column and the card.
    section(s, "联系人")
    s.click_link("/contacts/", "Ann")
    card = wait_for(lambda: s.js(
        "const n = document.querySelector('.contact-head__name');"
        "const card = document.querySelector('section[aria-label=\"基本信息\"] .card');"
        "if (!n || !card || n.textContent !== 'Ann') return null;"
        "const right = card.getBoundingClientRect().right + 1;"
        "const items = [...card.querySelectorAll('.contact-basics__item')];"
        "const over = items.filter(i => [...i.querySelectorAll('*')].some(e => e.getBoundingClientRect().right >"
        "  Math.min(right, i.getBoundingClientRect().right + 1))).map(i => i.textContent.slice(0, 20));"
        "return {name: n.clientWidth, whole: n.scrollWidth <= n.clientWidth, items: items.length, over: over}"), 10)
    check(isinstance(card, dict) and card["name"] > 0 and card["whole"] and card["items"] >= 3 and not card["over"],
          "at %d px the contact page shows the name whole, and long values stay in their column and card" % width, card)
    look("contact")

    # The long-named person's page: the 互动 and 待办 rows of 130 characters.
    s.open_by_palette(WIDE_PERSON[:12])
    history = "section[aria-label='互动'] .search-row"
    wide_rows(t, width, "the contact's 互动", history, ".search-row__title", ".search-row__detail, .badge")
    wide_rows(t, width, "the contact's 待办", "section[aria-label='待办'] .search-row", ".search-row__title", ".search-row__detail")
    if width in (800, 1280):
        s.js("document.querySelector(arguments[0])?.scrollIntoView({block: 'center'})", history)
        s.wait_still(3)
        picture(t, "contact-history-%d.png" % width)

    for label, name in [("待办", "actions"), ("日程", "calendar"), ("项目", "projects")]:
        check(section(s, label), "at %d px the navigation reaches %s" % (width, label), s.path())
        settle(s)
        folds(label)
        look(name)

    check(section(s, "笔记"), "at %d px the navigation reaches 笔记" % width, s.path())
    look("notes")

    # The Markdown editor, reached through the notes page's file button.
    s.set_dialog_answer(os.path.join(t.work, MD_FILE))
    opener = s.shown_button("📂 打开文件")
    check(opener is not None, "at %d px the notes page offers 📂 打开文件" % width)
    if opener:
        s.click(opener)
        opened = wait_for(lambda: s.js("return !!document.querySelector('.md-editor-host .cm-content')"), 15)
        check(opened, "at %d px the file opens in the Markdown editor" % width)
        bar = s.js("const b = document.querySelector('.md-editor-toolbar');"
                   "if (!b) return null; const tops = [...b.querySelectorAll('.md-editor-toolbar__btn')]"
                   "  .map(c => Math.round(c.getBoundingClientRect().top));"
                   "return {lines: new Set(tops).size, scroll: b.scrollWidth, client: b.clientWidth,"
                   "  overflow: getComputedStyle(b).overflowX}")
        if width <= 720:
            check(isinstance(bar, dict) and bar["lines"] == 1 and bar["overflow"] == "auto",
                  "at %d px the Markdown toolbar stays one line that scrolls sideways" % width, bar)
        else:
            check(isinstance(bar, dict) and bar["lines"] >= 1, "at %d px the Markdown toolbar shows" % width, bar)
        panes = ("const body = document.querySelector('.md-editor-page__body');"
                 "const e = document.querySelector('.md-editor-page__edit'), p = document.querySelector('.md-editor-page__preview');"
                 "return {page: Math.round(document.querySelector('.md-editor-page').getBoundingClientRect().width),"
                 "  body: body ? Math.round(body.getBoundingClientRect().width) : 0,"
                 "  edit: e ? Math.round(e.getBoundingClientRect().width) : 0, preview: p ? Math.round(p.getBoundingClientRect().width) : 0,"
                 "  tabs: [...document.querySelectorAll('.md-editor-page__views [role=tab]')].map(x => x.textContent)}")
        split = s.js(panes)
        t.info("at %d px the Markdown editor page is %s px wide, its editor pane %s px"
               % (width, split and split["page"], split and split["edit"]))
        look("md-editor")
        if width <= 800:
            # One pane at a time: the editor takes the page's width, 预览 switches to the preview.
            check(isinstance(split, dict) and split["preview"] == 0 and split["edit"] >= split["body"] - 60
                  and split["tabs"] == ["编辑", "预览"],
                  "at %d px the Markdown editor shows alone, with a toggle to the preview" % width, split)
            s.press("预览", role="tab")
            shown = wait_for(lambda: (lambda x: x if x["edit"] == 0 and x["preview"] > 0 else None)(s.js(panes)), 10)
            check(shown, "at %d px 预览 shows the preview in the editor's place" % width, s.js(panes))
            # (The driver gives no picture of the editor page without its text focused.)
            look("md-editor-preview", shoot=False)
            s.press("编辑", role="tab")
            wait_for(lambda: s.js("return !!document.querySelector('.md-editor-host .cm-content')"), 10)
        else:
            check(isinstance(split, dict) and split["edit"] > 0 and split["preview"] > 0 and "分屏" in split["tabs"],
                  "at %d px the Markdown editor shows the editor and the preview side by side" % width, split)

    # The palette: a short name beside a long company shows whole.
    section(s, "今天")
    settle(s)
    try:
        s.open_palette(5)
        opened = True
    except RuntimeError:
        opened = False
    check(opened, "at %d px a 搜索 button can be reached" % width)
    box = s.find("[role=dialog] input[aria-label='搜索关键词']", 10)
    if box:
        s.type(box, "Ann")
    option = wait_for(lambda: s.js(
        "const o = [...document.querySelectorAll('[role=dialog] [role=option]')].find(x =>"
        "  x.querySelector('.search-palette__item-title')?.textContent.trim() === 'Ann');"
        "if (!o) return null; const t = o.querySelector('.search-palette__item-title');"
        "const p = document.querySelector('.search-palette');"
        "return {width: t.clientWidth, whole: t.scrollWidth <= t.clientWidth,"
        "  inside: p.getBoundingClientRect().right <= innerWidth && p.scrollWidth <= p.clientWidth + 1}"), 10)
    check(isinstance(option, dict) and option["width"] > 0 and option["whole"] and option["inside"],
          "at %d px the palette shows the whole name Ann beside its long company" % width, option)
    s.wait_still(3)
    if shots[0]:
        shots[0] = picture(t, "palette-%d.png" % width) is not None
    palette_rows(t, width)

    # The search page, reached from a result's back link.
    # The results of the letters typed so far may show Ann before those of
    # the whole word replace them (typing outruns the pause on a busy
    # machine): the row is looked for until it shows, and found again, as a
    # user's eye would, when the one aimed at went away.
    for _ in range(3):
        item = wait_for(lambda: s.js(
            "return [...document.querySelectorAll('[role=dialog] [role=option]')].find(x =>"
            "  x.querySelector('.search-palette__item-title')?.textContent.trim() === 'Ann') || null"), 10)
        if not item:
            break
        r = s.click(item)
        if not (isinstance(r, dict) and "webdriver_error" in r):
            break
        time.sleep(0.3)
    back = s.wait_path("/contacts/") and s.link_to("/search", "搜索")
    check(bool(back), "at %d px the contact opened from the palette links back to the search" % width, s.path())
    if back:
        s.click(back)
        field = s.find(".page input[aria-label='搜索关键词'], .page input[type=search]", 10)
        if field:
            s.type(field, "Ann")
        row = wait_for(lambda: s.js(
            "const t = [...document.querySelectorAll('.search-row__title')].find(x => x.textContent.trim() === 'Ann');"
            "return t ? [t.clientWidth, t.scrollWidth] : null"), 10)
        check(bool(row) and row[0] > 0 and row[0] >= row[1],
              "at %d px the search page shows the whole name Ann beside its long company" % width, row)
        look("search")
        if field:
            s.empty(field)
            s.type(field, WIDE)
            for kind in ("互动", "待办"):
                wide_rows(t, width, "the search page's %s" % kind, "section[aria-label='%s'] .search-row" % kind,
                          ".search-row__title", ".search-row__detail, .badge")


def palette_rows(t, width):
    """The palette's 互动 and 待办 rows of the 130-character text; the palette
    then shows Ann again for the steps that follow."""
    s = t.s
    box = s.find("[role=dialog] input[aria-label='搜索关键词']", 5)
    if not box:
        return
    s.empty(box)
    s.type(box, WIDE)
    wide_rows(t, width, "the palette's 互动 and 待办", "[role=dialog] [role=option]", ".search-palette__item-title",
              ".search-palette__item-detail", rows=2)
    if width in (800, 1280):
        s.wait_still(3)
        picture(t, "palette-rows-%d.png" % width)
    s.empty(box)
    s.type(box, "Ann")
    wait_for(lambda: s.js("return [...document.querySelectorAll('[role=dialog] [role=option]')].some(x =>"
                          "  x.querySelector('.search-palette__item-title')?.textContent.trim() === 'Ann')"), 10)


# A field of a layer that lies over the window's lower right corner (a
# dialog in a narrow window, a menu opened near the corner).
CORNER_FIELD = r"""
const f = document.createElement('input');
f.id = 'corner-field'; f.setAttribute('aria-label', '角落字段');
f.style.cssText = 'position:fixed;right:8px;bottom:60px;width:240px;height:120px;z-index:70';
document.body.appendChild(f);
return true;
"""

FLOATING_BOXES = r"""
const f = document.getElementById('corner-field');
const r = f.getBoundingClientRect();
return [...document.querySelectorAll('.quick-fab, .bottom-nav__search')].filter(b => getComputedStyle(b).display !== 'none')
  .map(b => { const q = b.getBoundingClientRect();
              return q.left < r.right && r.left < q.right && q.top < r.bottom && r.top < q.bottom; });
"""


def aside(t):
    """A focused element beneath ⚡ or 🔍 sends them aside until the focus leaves it."""
    s, check = t.s, t.check
    for width, height in [(1280, 820), (700, 700)]:
        s.req("POST", "/window/rect", {"width": width, "height": height})
        if not wait_for(lambda: s.js("return window.innerWidth") == width, 10):
            continue
        section(s, "今天")
        settle(s)
        s.js(CORNER_FIELD)
        try:
            over = s.js(FLOATING_BOXES)
            check(over and any(over), "at %d px the corner field lies where the floating buttons rest" % width, over)
            s.click(s.find("#corner-field"))
            moved = wait_for(lambda: (lambda v: v if v and not any(v) else None)(s.js(FLOATING_BOXES)), 5)
            check(moved, "at %d px the buttons step aside while the field beneath has the focus" % width, s.js(FLOATING_BOXES))
            s.js("document.getElementById('corner-field').blur()")
            back = wait_for(lambda: (lambda v: v if v and any(v) else None)(s.js(FLOATING_BOXES)), 5)
            check(back, "at %d px they come back when the focus leaves" % width, s.js(FLOATING_BOXES))
        finally:
            s.js("document.getElementById('corner-field')?.remove()")
