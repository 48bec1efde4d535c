"""Entity graph: a linked note's graph tab draws its contact and project;
a type filter outlives the page and applies to another note's graph; on the
graph page a neighbour click opens that neighbour's graph and the trail
grows with each step."""
from harness import wait_for

USER = "local-default"


def run(t):
    s, check = t.s, t.check

    def ok(r, what):
        check(isinstance(r, dict) and "ok" in r, what, r)
        return (r or {}).get("ok") or {}

    contact = ok(s.invoke("create_contact", {"input": {"user_id": USER, "nickname": "图谱老周"}}), "a contact is made")
    project = ok(s.invoke("create_project", {"input": {"user_id": USER, "title": "图谱项目", "template": "general"}}),
                 "a project is made")
    links = [{"entity_type": "contact", "entity_id": contact.get("id")},
             {"entity_type": "project", "entity_id": project.get("id")}]
    note = ok(s.invoke("create_note", {"input": {"user_id": USER, "title": "图谱笔记", "body": "正文",
                                                 "entity_links": links}}), "a linked note is made")
    other = ok(s.invoke("create_note", {"input": {"user_id": USER, "title": "另一条图谱笔记", "body": "",
                                                  "entity_links": links}}), "a second linked note is made")

    def node(label):
        return s.js("return document.querySelector('[role=button][aria-label=\"' + arguments[0] + '\"]') !== null", label)

    def path():
        return s.js("return location.pathname + location.search")

    # The note's graph tab draws both neighbours.
    s.nav("笔记")
    s.click_link("/notes/%s" % note.get("id"))
    tab = s.find_role("tab", "🕸️ 关系图")
    check(tab is not None, "the note page offers its graph tab")
    if tab:
        s.click(tab)
    check(wait_for(lambda: node("联系人 图谱老周") and node("项目 图谱项目"), 10),
          "the graph tab draws the linked contact and project")
    check("tab=graph" in (path() or ""), "the address selects the graph tab", path())

    # A filter that hides projects, kept for another note's graph.
    box = s.js("return [...document.querySelectorAll('.graph-tab__type')].find(l => l.textContent.includes('项目'))"
               "?.querySelector('input')")
    check(box is not None, "the graph tab offers a project filter")
    if box:
        s.click(box)
    check(wait_for(lambda: not node("项目 图谱项目") and node("联系人 图谱老周"), 5),
          "unticking projects hides the project and keeps the contact")
    s.nav("笔记")
    s.click_link("/notes/%s" % other.get("id"))
    s.press("🕸️ 关系图", role="tab")
    check(wait_for(lambda: node("联系人 图谱老周"), 10), "another note's graph tab shows its contact")
    check(not node("项目 图谱项目"), "the stored filter still hides projects there")
    stored = s.js("return localStorage.getItem('tandrel:note-graph-filter:v1')")
    check(stored is not None and "project" not in stored, "the filter is stored for note graphs", stored)
    # Tick projects again so later runs start from the full picture.
    box = s.js("return [...document.querySelectorAll('.graph-tab__type')].find(l => l.textContent.includes('项目'))"
               "?.querySelector('input')")
    if box:
        s.click(box)
    check(wait_for(lambda: node("项目 图谱项目"), 5), "ticking projects again shows the project")

    # The graph page, from the project's "关系图": each neighbour click opens
    # its graph and the trail grows.
    def open_node(label):
        s.js("document.querySelector('[role=button][aria-label=\"' + arguments[0] + '\"]')"
             ".dispatchEvent(new MouseEvent('click', {bubbles: true}))", label)

    def crumbs():
        return s.js("return [...document.querySelectorAll('.graph-view__crumb')].map(b => b.textContent.trim())") or []

    s.open_by_palette("图谱项目")
    s.wait_path("/projects/%s" % project.get("id"))
    s.click_link("/graph/project/%s" % project.get("id"))
    check(wait_for(lambda: node("笔记 图谱笔记"), 10), "the project's 关系图 draws its notes")
    open_node("笔记 图谱笔记")
    check(wait_for(lambda: path() == "/graph/note/%s" % note.get("id"), 5), "a note's node opens the note's graph", path())
    check(wait_for(lambda: node("联系人 图谱老周"), 10), "the graph page draws the note's neighbours")
    check(wait_for(lambda: len(crumbs()) == 2, 10), "the trail starts with the project", crumbs())

    open_node("联系人 图谱老周")
    check(wait_for(lambda: path() == "/graph/contact/%s" % contact.get("id"), 5), "a neighbour click opens its graph",
          path())
    check(wait_for(lambda: len(crumbs()) == 3, 10), "the trail shows three steps", crumbs())
    check(wait_for(lambda: node("笔记 另一条图谱笔记"), 10), "the contact's graph shows both notes")
    open_node("笔记 另一条图谱笔记")
    check(wait_for(lambda: len(crumbs()) == 4, 10), "the trail grows to four steps", crumbs())
    c = crumbs()
    check(len(c) == 4 and "图谱项目" in c[0] and "图谱笔记" in c[1] and "图谱老周" in c[2] and "另一条图谱笔记" in c[3],
          "the trail names each centre in order", c)
