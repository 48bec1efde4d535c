"""Small windows: at 800 x 700 the contacts and actions filters fold behind
one 筛选 control, so the first rows show in the first screen; the control
opens them; "+ 新建联系人" lies wholly inside the window; scrolled to the
end, the floating ⚡ lies over no row; at 600 px ⚡ and 🔍 sit in the bottom
bar, beside its tabs, and step away while the 更多 sheet is open; at 800 px
the search palette is reached through the drawer.  Screenshots at 800 and
1280 px."""
from harness import wait_for

USER = "local-default"

GEOMETRY = r"""
const [rowSel] = arguments;
const box = (el) => { if (!el) return null; const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
const shown = (el) => !!el && getComputedStyle(el).display !== 'none';
const newLink = [...document.querySelectorAll('.page-header__actions a')].find((a) => a.textContent.includes('新建'));
return { path: location.pathname, row: box(document.querySelector(rowSel)), height: innerHeight, width: innerWidth,
         toggle: shown(document.querySelector('.split__filters-toggle')),
         filters: shown(document.querySelector('.split__filters')), newLink: box(newLink) };
"""

LAST_ROW_UNDER_FAB = r"""
const [rowSel] = arguments;
const content = document.querySelector('.app-shell__content');
content.scrollTop = content.scrollHeight;
const rows = document.querySelectorAll(rowSel);
const fab = document.querySelector('.quick-fab');
if (!rows.length || !fab) return null;
const a = rows[rows.length - 1].getBoundingClientRect(), b = fab.getBoundingClientRect();
return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
"""


def run(t):
    s, check = t.s, t.check
    made = []
    for i in range(14):
        made.append(("delete_contact", s.invoke("create_contact", {"input": {"user_id": USER, "nickname": "小窗联系人%02d" % i,
                                                                            "company": "小窗公司%02d" % i}})))
        made.append(("delete_action", s.invoke("create_action", {"input": {"user_id": USER, "title": "小窗待办%02d" % i,
                                                                          "status": "open", "priority": 2}})))
    try:
        look(s, check)
        sheet(s, check)
    finally:
        # The later flows find their own rows in the first screen.
        s.req("POST", "/window/rect", {"width": 1280, "height": 820})
        for command, reply in made:
            rid = ((reply or {}).get("ok") or {}).get("id")
            if rid:
                s.invoke(command, {"id": rid})
        # Rows were made and deleted behind the page's back: a new load starts
        # the next flows with an empty cache, as they expect.
        s.js("location.reload()")
        wait_for(lambda: s.js("return document.readyState === 'complete' && !!document.querySelector('.app-shell')"), 20)


def look(s, check):
    pages = [("/contacts", "联系人", ".contact-row"), ("/actions", "待办", "[data-action-id]")]
    for width, height in [(800, 700), (1280, 820)]:
        s.req("POST", "/window/rect", {"width": width, "height": height})
        for path, label, row in pages:
            s.nav("今天")  # the page opens anew, at its top
            check(s.nav(label), "at %d px the navigation reaches %s" % (width, label), s.path())
            got = wait_for(lambda: (lambda g: g if g and g["row"] else None)(s.js(GEOMETRY, row)), 15) or s.js(GEOMETRY, row) or {}
            name = path[1:]
            if width == 800:
                check(got.get("toggle") and not got.get("filters"), "at 800 px %s folds its filters behind 筛选" % name, got)
                check(got.get("row") and got["row"][1] + 40 <= got["height"], "at 800 px the first row of %s shows in the first screen" % name, got)
                s.wait_still(5)
                toggle = s.find(".split__filters-toggle")
                s.click(toggle)
                opened = wait_for(lambda: s.js(GEOMETRY, row).get("filters") or None, 10)
                check(opened, "筛选 opens the filters of %s" % name,
                      s.js("return arguments[0].outerHTML", toggle) if toggle else "no control")
            else:
                check(not got.get("toggle") and got.get("filters"), "at 1280 px %s shows its filter column without the control" % name, got)
            link = got.get("newLink")
            check(link and link[0] >= 0 and link[2] <= got["width"], "at %d px the new button of %s lies inside the window" % (width, name), link)
            check(s.js(LAST_ROW_UNDER_FAB, row) is False, "at %d px, scrolled to the end, ⚡ lies over no row of %s" % (width, name))
            s.js("document.querySelector('.app-shell__content').scrollTop = 0")
            s.wait_still(3)
            s.screenshot("small-%s-%d.png" % (name, width))
        if width == 800:
            # The tag page's side column folds into a row here: its own
            # "+ 新建标签" gives way to the header's, never a tall box of its own.
            s.nav("标签")
            news = wait_for(lambda: s.js(
                "const all = [...document.querySelectorAll('.page button')].filter(b => b.textContent.trim() === '+ 新建标签');"
                "return all.length ? all.map(b => { const r = b.getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; }) : null"), 10)
            shown = [wh for wh in (news or []) if wh[0] > 0]
            check(len(shown) == 1 and shown[0][1] <= 48, "at 800 px the tag page shows one + 新建标签, the header's", news)
            # The palette, its 搜索 button reached through the drawer the sidebar folds into.
            s.open_by_palette("小窗联系人03")
            check(s.wait_path(lambda p: p.startswith("/contacts/") and len(p) > len("/contacts/")),
                  "at 800 px the palette, opened from the drawer, opens the contact found", s.path())
            check(s.wait_text("小窗公司03", 10), "the contact's page shows", (s.body_text() or "")[:200])


FLOATING = r"""
return [...document.querySelectorAll('.quick-fab, .bottom-nav__search')].map((el) => {
  const st = getComputedStyle(el);
  return st.display !== 'none' && st.visibility !== 'hidden';
});
"""

# Whether each button lies inside the bottom bar and clear of its tabs.
DOCKED = r"""
const bar = document.querySelector('.bottom-nav').getBoundingClientRect();
const tabs = [...document.querySelectorAll('.bottom-nav__tab')].map((t) => t.getBoundingClientRect());
return [...document.querySelectorAll('.quick-fab, .bottom-nav__search')].map((el) => {
  const r = el.getBoundingClientRect();
  return r.top >= bar.top && r.bottom <= bar.bottom && r.right <= bar.right
    && tabs.every((t) => r.left >= t.right || r.right <= t.left);
});
"""


def sheet(s, check):
    s.req("POST", "/window/rect", {"width": 600, "height": 700})
    s.nav("联系人")
    s.nav("今天")
    before = wait_for(lambda: (lambda v: v if v and all(v) else None)(s.js(FLOATING)), 10)
    check(before and len(before) == 2, "at 600 px ⚡ and 🔍 show", s.js(FLOATING))
    docked = s.js(DOCKED)
    check(docked == [True, True], "at 600 px ⚡ and 🔍 sit in the bottom bar beside its tabs", docked)
    s.click(s.find('button[aria-label="打开更多"]'))
    check(s.find(".more-sheet", seconds=10) is not None, "更多 opens its sheet")
    during = s.js(FLOATING)
    check(during == [False, False], "while the sheet is open neither floating button lies over it", during)
    s.wait_still(5)  # the sheet slides up; press its close button once it rests
    s.click(s.find('.more-sheet__close'))
    after = wait_for(lambda: (lambda v: v if v and all(v) else None)(s.js(FLOATING)), 10)
    check(after, "closing the sheet brings them back",
          [s.js(FLOATING), s.js("return !!document.querySelector('.more-sheet')"),
           s.js("return [...document.querySelectorAll('.quick-fab, .bottom-nav__search')].map(e => getComputedStyle(e).display + '/' + getComputedStyle(e).visibility)")])
