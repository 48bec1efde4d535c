"""Project pages: create a sales project starting at 报价, advance it to
丢单, add a member made by the inline contact creator and give it a role,
then delete the project after its confirmation."""
import time
from harness import wait_for


def run(t):
    s, check, js, invoke = t.s, t.check, t.s.js, t.s.invoke
    user_id = invoke("get_local_user")["ok"]["id"]

    s.nav("项目")
    s.click_link("/projects/new")
    title = s.find_role("textbox", "项目标题 *", seconds=15)
    check(title is not None, "the new-project form shows")
    s.type(title, "E2E 年度合同")
    js("const sel = arguments[0]; sel.value = 'sales'; sel.dispatchEvent(new Event('change', {bubbles: true}));",
       s.find_role("combobox", "模板"))
    stage = s.find_role("combobox", "起始阶段")
    wait_for(lambda: js("return arguments[0].options.length", stage) == 6)
    js("const sel = arguments[0]; sel.value = '报价'; sel.dispatchEvent(new Event('change', {bubbles: true}));", stage)
    s.click(s.find_role("button", "保存"))
    opened = wait_for(lambda: "/projects/" in (s.url() or "") and "new" not in s.url(), 10)
    check(opened, "saving opens the new project", s.url())
    project_id = (s.url() or "").rsplit("/", 1)[-1].split("?")[0]
    stored = invoke("get_project", {"id": project_id})
    check(stored.get("ok", {}).get("stage") == "报价", "the project starts at the chosen stage 报价", stored)

    advance = s.find_role("button", "推进到下一阶段：丢单", seconds=10)
    check(advance is not None, "the advance button names the next stage 丢单")
    s.click(advance)
    check(s.find_role("button", "推进到下一阶段：中标", seconds=10) is not None, "after advancing the next stage is 中标")
    check(invoke("get_project", {"id": project_id}).get("ok", {}).get("stage") == "丢单", "the stage stored is 丢单")

    s.click(s.find_role("tab", "联系人0"))
    s.click(s.find_role("button", "+ 添加联系人"))
    s.click(s.find_role("button", "+ 新建联系人", seconds=10))
    s.type(s.find_role("textbox", "昵称"), "E2E成员乙")
    s.click(s.find_role("button", "保存"))
    member = wait_for(lambda: s.find_role("link", "E2E成员乙", seconds=0.5), 10)
    check(member is not None, "a contact made by the inline creator becomes a member")
    s.click(s.find_role("button", "关闭"))  # the picker's own role chips would be found first
    members_list = "[aria-label='项目成员']"
    s.click(s.find(members_list + " button[title='设置角色']"))
    chip = js("return [...document.querySelectorAll(arguments[0] + ' button')].find(b => b.textContent === '技术顾问')",
              members_list)
    s.click(chip)
    check(s.find_role("button", "技术顾问 ✎", seconds=10) is not None, "the member's role shows")
    members = invoke("list_project_contacts", {"project_id": project_id})
    check([m.get("role") for m in members.get("ok", [])] == ["技术顾问"], "the role is stored", members)
    s.screenshot("project-detail.png")

    s.click(s.find_role("button", "删除"))
    text = wait_for(lambda: s.alert_text(), 5)
    check(text == "确定要删除这个项目吗？\n关联的待办和日程不会被删除。", "the delete confirmation says what stays", text)
    s.accept_alert()
    gone = s.wait_path(lambda p: p == "/projects", 10)
    check(gone, "after deleting, the list shows", s.url())
    check("err" in invoke("get_project", {"id": project_id}), "the project is deleted")
