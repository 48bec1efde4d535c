"""Settings: the cloud card unlinked with its login form, the archive card's
figures, and the converter formats the backend lists."""
from harness import wait_for


def run(t):
    s, check = t.s, t.check
    s.nav("设置")
    check(s.wait_text("☁️ 云同步", 15), "the settings page shows the cloud card")
    check(s.wait_text("○ 未连接", 10), "an unlinked installation says so")
    check(s.find_role("button", "连接云账号") is not None, "the login form is offered")
    check(s.wait_text("项归档，最近 30 天", 10), "the archive card shows its figures")
    check(s.wait_text(".docx · ", 10), "the formats card lists the converter's formats")
    s.screenshot("settings.png")
