"""A reminder's desktop notification, received by a fake notification
server that starts while the program runs (it reads markup and offers
actions): it names the event the reminder belongs to, with the user's text
escaped as markup, carries the program's icon and desktop entry, and a
click on it shows the event's page."""
import json, os, signal, subprocess

from harness import wait_for


def run(t):
    s, check, invoke = t.s, t.check, t.s.invoke
    helper = os.path.join(os.path.dirname(t.binary), "tandrel-fake-notifications")
    if not os.access(helper, os.X_OK):
        check(False, "the fake notification server is built beside the program", helper)
        return
    out = os.path.join(s.work, "notifications.jsonl")

    def lines():
        if not os.path.exists(out):
            return []
        with open(out, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    server = subprocess.Popen([helper, out], stderr=subprocess.DEVNULL)
    try:
        check(wait_for(lambda: any(x.get("ready") for x in lines()), 10), "the fake notification server runs")
        user_id = invoke("get_local_user")["ok"]["id"]
        title = "E2E复盘会 <b>&</b>"
        event = invoke("create_event", {"input": {"user_id": user_id, "title": title, "type": "meeting",
                                                  "start_at": "2099-01-01T00:00:00Z",
                                                  "location": "<i>楼</i>"}})
        check("ok" in event, "an event is made", event)
        event_id = event["ok"]["id"]
        made = invoke("create_reminder", {"input": {"user_id": user_id, "event_id": event_id,
                                                    "trigger_at": "2020-01-01T00:00:00.000Z"}})
        check("ok" in made, "a reminder already due is made for it", made)

        shown = wait_for(lambda: [x for x in lines() if x.get("summary") == title], 15)
        check(shown, "the notification's title is the event's", [x.get("summary") for x in lines()])
        if not shown:
            return
        n = shown[0]
        check("月" in n["body"] and n["body"].endswith(" · &lt;i&gt;楼&lt;/i&gt;"),
              "its text says when and where, escaped for a server that reads markup", n["body"])
        card = s.find_role("status", title, seconds=10)
        check(card, "the page's card names the event")
        check(n["desktop_entry"] == "com.tandrel.desktop", "it names the program's desktop entry", n)
        check(n["app_icon"] == "com.tandrel.desktop" or n["app_icon"].endswith(".png"),
              "it carries the program's icon", n["app_icon"])
        check(n["actions"] == ["default", "查看"], "it can be clicked", n["actions"])

        s.nav("联系人")
        wait_for(lambda: (s.url() or "").endswith("/contacts"), 5)
        server.send_signal(signal.SIGUSR1)
        check(wait_for(lambda: (s.url() or "").endswith("/events/" + event_id), 10),
              "a click shows the event's page", s.url())

        # The page's own card for the fired reminder: closed as a user would,
        # so that it covers nothing the next flows press.
        for _ in range(5):
            close = s.find_role("button", "关闭提醒", seconds=2)
            if not close:
                break
            s.click(close)
            wait_for(lambda: not s.find_role("button", "关闭提醒", seconds=0.2), 3)
    finally:
        server.terminate()
        try:
            server.wait(5)
        except subprocess.TimeoutExpired:
            server.kill()
