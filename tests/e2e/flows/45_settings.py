"""Settings: the cloud card unlinked with its login form, the archive card's
figures, and the converter formats the backend lists; leaving with a typed
e-mail asks first."""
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

    # A typed e-mail is asked about before the page is left; declined, it stays.
    email = s.find("#cloud-email", 10)
    s.type(email, "lin@example.com")
    s.click_link("/today")
    asked = wait_for(lambda: s.alert_text(), 10)
    check(asked == "有未保存的修改，确定离开吗？", "leaving with a typed e-mail asks", asked)
    if asked:
        s.dismiss_alert()
    check(wait_for(lambda: s.path() == "/settings", 5) and s.js("return arguments[0].value", email) == "lin@example.com",
          "declined, the settings page stays with the e-mail", s.path())
    s.click_link("/today")
    asked = wait_for(lambda: s.alert_text(), 10)
    if asked:
        s.accept_alert()
    check(s.wait_path("/today"), "confirmed, the page is left", s.path())
