"""Nothing is wider than the window: the main pages, filled with long
Chinese and Latin texts, never scroll sideways at 1920, 1280, 800 and 600 px;
titles end in an ellipsis inside their row and a contact's own name always
shows.  Pictures of the main pages at 800 and 1280 px are kept."""
import base64
import os
import time
from harness import wait_for

USER = "local-default"
LONG_CJK = "关于下一季度跨部门合作与客户关系维护的长期规划和具体执行步骤的详细讨论记录以及后续安排"
LONG_LATIN = "Quarterly-cross-functional-partnership-and-customer-relationship-planning-notes"
COMPANY = "北京某某某某国际科技发展股份有限公司华东区域销售与市场联合事业部"

# (width, height) of the window; 600 px is below the bottom-navigation break.
SIZES = [(1920, 1080), (1280, 820), (800, 700), (600, 700)]
PAGES = ["/today", "/contacts", "/notes", "/projects", "/calendar", "/actions"]
# The first row of the lists whose filters fold in a narrow window.
FIRST_ROW = {"/calendar": ".calendar-day", "/projects": "ul.project-cards > li", "/actions": "li[data-action-id]",
             "/contacts": ".contact-row"}
PICTURES = {"/today": "today", "/contacts": "contacts", "/notes": "notes", "/projects": "projects",
            "/calendar": "calendar", "/actions": "actions"}

# Widths of the content area and of everything inside it that overflows the
# area's right edge (at most five, with its class and text for the report).
MEASURE = """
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


def picture(t, name):
    """Keeps what the window shows under name in the run's folder.  The
    driver's picture can hang on a loaded machine: a short wait, and None
    when it did not come (the caller then takes no more at that width)."""
    try:
        shot = t.s.req("GET", "/screenshot", timeout=10)
    except Exception as e:  # only a help for people reading the run
        t.info("picture %s not taken: %s" % (name, e))
        return None
    if not isinstance(shot, str):
        return None
    with open(os.path.join(t.s.work, name), "wb") as f:
        f.write(base64.b64decode(shot))
    return name


def run(t):
    s, check = t.s, t.check
    invoke = s.invoke

    lang = s.js("return navigator.language")
    check(lang == "zh-CN", "the page's language is zh-CN whatever the system's, so date fields read year/month/day", lang)
    ok = lambda r: isinstance(r, dict) and "ok" in r
    seeded = [
        invoke("create_contact", {"input": {"user_id": USER, "nickname": "Ann", "name": LONG_LATIN,
                                            "company": COMPANY, "phone": "13800138000",
                                            "email": LONG_LATIN.lower() + "@example-company.com",
                                            "wechat": "wxid_" + LONG_LATIN}}),
        invoke("create_contact", {"input": {"user_id": USER, "nickname": "张" + LONG_CJK[:20],
                                            "company": COMPANY + LONG_LATIN}}),
        invoke("create_note", {"input": {"user_id": USER, "title": LONG_CJK + LONG_LATIN,
                                         "body": (LONG_CJK + " " + LONG_LATIN) * 3}}),
        invoke("create_project", {"input": {"user_id": USER, "title": LONG_CJK[:50], "template": "general"}}),
        invoke("create_project", {"input": {"user_id": USER, "title": LONG_LATIN, "template": "general"}}),
        invoke("create_action", {"input": {"user_id": USER, "title": LONG_CJK[:47], "status": "open",
                                           "due_at": time.strftime("%Y-%m-%dT18:00:00Z")}}),
        invoke("create_action", {"input": {"user_id": USER, "title": LONG_LATIN, "status": "open"}}),
        invoke("create_event", {"input": {"user_id": USER, "title": LONG_CJK[:47], "type": "meeting",
                                          "start_at": time.strftime("%Y-%m-%dT09:00:00Z")}}),
        invoke("create_event", {"input": {"user_id": USER, "title": LONG_LATIN, "type": "meeting",
                                          "start_at": time.strftime("%Y-%m-%dT10:00:00Z")}}),
    ]
    check(all(ok(r) for r in seeded), "the long-text records are created", [r for r in seeded if not ok(r)])

    before = s.req("GET", "/window/rect")
    try:
        for width, height in SIZES:
            got = s.req("POST", "/window/rect", {"width": width, "height": height})
            settled = wait_for(lambda: s.js("return window.innerWidth") == width, 10)
            check(settled, "the window takes %d px" % width, [got, s.js("return window.innerWidth")])
            if not settled:
                continue
            pictures = width in (800, 1280)
            for page in PAGES:
                s.go(page)
                wait_for(lambda: s.js("return !!document.querySelector('.app-shell__content .page')"), 10)
                s.wait_still()
                wait_for(lambda: not s.js("return !!document.querySelector('.loading-line')"), 10)
                m = s.js(MEASURE)
                check(isinstance(m, dict) and m["scroll"] <= m["client"] and m["doc"] <= m["win"],
                      "%s at %d px does not scroll sideways" % (page, width), m)
                if page in FIRST_ROW and width <= 800:
                    # The filters fold behind "筛选": the list starts in the first screen.
                    top = s.js("const r = document.querySelector(arguments[0]);"
                               "const b = [...document.querySelectorAll('button.split__filters-toggle')]"
                               "  .some(x => x.offsetParent !== null && /筛选/.test(x.textContent));"
                               "const f = document.querySelector('aside[aria-label=\"筛选\"]');"
                               "return {toggle: b, filters: f ? f.offsetHeight : -1,"
                               "  top: r ? Math.round(r.getBoundingClientRect().top) : null, screen: window.innerHeight}",
                               FIRST_ROW[page])
                    check(isinstance(top, dict) and top["toggle"] and top["filters"] == 0
                          and top["top"] is not None and top["top"] < top["screen"],
                          "%s at %d px folds its filters behind 筛选 and shows its first row in the first screen"
                          % (page, width), top)
                if pictures:
                    pictures = picture(t, "%s-%d.png" % (PICTURES[page], width)) is not None
            # A contact row always shows the contact's own name, however long
            # the full name and company beside it.
            s.go("/contacts")
            names = wait_for(lambda: s.js(
                "const rows = [...document.querySelectorAll('.contact-row')].filter(r =>"
                "  /Ann|张关于/.test(r.textContent));"
                "if (rows.length < 2) return null;"
                "return rows.map(r => { const t = r.querySelector('.row-card__title');"
                "  return [t.textContent, t.clientWidth, t.scrollWidth]; });"), 10)
            ann = [n for n in (names or []) if n[0] == "Ann"]
            check(bool(ann) and ann[0][1] >= ann[0][2],
                  "at %d px the contact row shows the whole short name Ann" % width, names)
            long_name = [n for n in (names or []) if n[0].startswith("张")]
            check(bool(long_name) and long_name[0][1] >= 48,
                  "at %d px a long name keeps a readable width beside its company" % width, names)
            # The search page: the short name beside a long company shows whole.
            s.go("/search")
            field = s.find("input[aria-label='搜索关键词']")
            if field:
                s.type(field, "Ann")
            row = wait_for(lambda: s.js(
                "const t = [...document.querySelectorAll('.search-row__title')].find(x => x.textContent.trim() === 'Ann');"
                "return t ? [t.clientWidth, t.scrollWidth] : null"), 10)
            check(bool(row) and row[0] > 0 and row[0] >= row[1],
                  "at %d px the search page shows the whole name Ann beside its long company" % width, row)
            # The contact page: the name has width, and a long e-mail or WeChat id stays in its column and card.
            s.go("/contacts")
            link = wait_for(lambda: s.js(
                "const r = [...document.querySelectorAll('.contact-row')].find(x => x.querySelector('.row-card__title')"
                "  && x.querySelector('.row-card__title').textContent === 'Ann');"
                "const a = r && (r.matches('a') ? r : r.querySelector('a'));"
                "if (a) a.click(); return !!a"), 10)
            head = link and wait_for(lambda: s.js(
                "const n = document.querySelector('.contact-head__name');"
                "const card = document.querySelector('section[aria-label=\"基本信息\"] .card');"
                "if (!n || !card) return null;"
                "const right = card.getBoundingClientRect().right + 1;"
                "const items = [...card.querySelectorAll('.contact-basics__item')];"
                "const over = items.filter(i => [...i.querySelectorAll('*')].some(e => e.getBoundingClientRect().right >"
                "  Math.min(right, i.getBoundingClientRect().right + 1))).map(i => i.textContent.slice(0, 20));"
                "return {name: n.clientWidth, items: items.length, over: over}"), 10)
            check(isinstance(head, dict) and head["name"] > 0 and head["items"] >= 3 and not head["over"],
                  "at %d px the contact page shows the name, and long values stay in their column" % width, head)
            if width in (800, 1280, 600, 1920):
                picture(t, "contact-%d.png" % width)
    finally:
        if isinstance(before, dict) and before.get("width"):
            s.req("POST", "/window/rect", {"width": before["width"], "height": before["height"]})
            wait_for(lambda: s.js("return window.innerWidth") == before["width"], 10)
        s.go("/today")
