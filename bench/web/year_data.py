#!/usr/bin/env python3
"""A year of one user's data, written straight into a migrated database:
2,000 contacts, 20,000 interactions over the past year, 2,000 events (the
past ones archived, as the start-up sweep leaves them), 5,000 actions of
which 3,070 are current (1,930 done and archived), 200 projects, 2,000
notes.  Contact "yc0000" has 120 interactions and 2 actions (122 links in
its graph) and the latest interaction of all, so it heads the contacts list.

    python3 bench/web/year_data.py HOME [INVOKE]

HOME is the XDG_DATA_HOME to fill (made when missing); INVOKE the headless
driver (default build/tandrel-invoke), run once before to create the
database and once after, so that the start-up work (keep-in-touch
reminders, the archive sweep, the search index) is done in the seed.
"""
import datetime, os, random, sqlite3, subprocess, sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
USER = "local-default"
FAMILY = "赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨朱秦尤许何吕施张孔曹严华金魏陶姜"
GIVEN = "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华"
TEMPLATES = {"general": "进行中", "sales": "沟通", "product_dev": "开发"}


def stamp(t):
    return t.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (t.microsecond // 1000)


def start_once(home, invoke):
    subprocess.run([invoke], input=b"get_local_user\n", env=dict(os.environ, XDG_DATA_HOME=home),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)


def fill(db, now, rnd):
    c = db.cursor()
    day = datetime.timedelta(days=1)
    ago = lambda days: now - datetime.timedelta(seconds=int(days * 86400))

    contacts = ["yc%04d" % i for i in range(2000)]
    last = {}
    rows = []
    for i, cid in enumerate(contacts):
        name = rnd.choice(FAMILY) + rnd.choice(GIVEN) + rnd.choice(GIVEN)
        r = rnd.random()
        importance = "high" if r < 0.12 else "medium" if r < 0.32 else "low"
        cadence = rnd.choice([7, 14, 30, 60]) if rnd.random() < 0.08 else None
        rows.append((cid, USER, "%s%04d" % (name, i), name, rnd.choice(["星河科技", "远山咨询", "青木设计", None]),
                     importance, cadence))

    # 20,000 interactions: 120 for yc0000, the rest spread over the others,
    # more for a few, over the past year.
    interactions = []
    for k in range(119):
        interactions.append(("yc0000", ago(2 + k * 3 + rnd.random())))
    interactions.append(("yc0000", ago(0.01)))
    weights = [1.0 / (1 + (i % 50)) for i in range(1, 2000)]
    for who in rnd.choices(contacts[1:], weights=weights, k=20000 - len(interactions)):
        interactions.append((who, ago(1 + rnd.random() * 364)))
    for n, (who, at) in enumerate(interactions):
        last[who] = max(last.get(who, at), at)
        c.execute("INSERT INTO Interaction (id, user_id, contact_id, occurred_at, channel, summary, source, created_at) "
                  "VALUES (?, ?, ?, ?, ?, ?, 'manual', ?)",
                  ("yi%05d" % n, USER, who, stamp(at), rnd.choice(["微信", "电话", "邮件", "见面", None]),
                   "聊了聊近况和下一步 %05d" % n, stamp(at)))
    for (cid, user, nick, name, company, importance, cadence) in rows:
        li = last.get(cid)
        created = stamp(ago(380))
        c.execute("INSERT INTO Contact (id, user_id, nickname, name, company, importance, keep_in_touch_cadence_days, "
                  "last_interaction_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  (cid, user, nick, name, company, importance, cadence, stamp(li) if li else None, created,
                   stamp(li) if li else created))

    projects = ["yp%03d" % i for i in range(200)]
    for i, pid in enumerate(projects):
        template = rnd.choice(list(TEMPLATES))
        updated = ago(rnd.random() * 300)
        c.execute("INSERT INTO Project (id, user_id, title, template, stage, start_at, due_at, created_at, updated_at) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  (pid, USER, "项目 %03d · %s" % (i, rnd.choice(["年度合同", "新品发布", "客户拓展", "团队建设"])), template,
                   TEMPLATES[template], stamp(ago(330)), stamp(ago(-rnd.random() * 200)), stamp(ago(340)), stamp(updated)))
        for who in rnd.sample(contacts, 3):
            c.execute("INSERT INTO ProjectContact (user_id, project_id, contact_id, role, added_at) VALUES (?, ?, ?, NULL, ?)",
                      (USER, pid, who, stamp(updated)))

    for i in range(2000):
        start = ago(330 - rnd.random() * 365)
        end = start + datetime.timedelta(hours=1)
        archived = stamp(end + day) if end + day < now else None
        who = rnd.choice(contacts[1:])
        c.execute("INSERT INTO Event (id, user_id, title, event_type, start_at, end_at, location, contact_id, project_id, "
                  "archived_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  ("ye%04d" % i, USER, "日程 %04d" % i, rnd.choice(["会议", "会面", "提醒", "其他"]), stamp(start), stamp(end),
                   rnd.choice([None, "会议室", "老地方"]), who, rnd.choice(projects) if rnd.random() < 0.3 else None,
                   archived, stamp(ago(340)), archived or stamp(ago(1))))
        c.execute("INSERT INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, relation_type, role, created_at) "
                  "VALUES (?, ?, 'event', ?, 'contact', ?, 'participated', 'participant', ?)",
                  ("yl%04d" % i, USER, "ye%04d" % i, who, stamp(ago(340))))

    # 5,000 actions: 1,930 done and archived; 3,070 current: 300 done today,
    # 1,193 inbox, 977 open, 600 waiting; 600 of the undone without a due
    # time (a list by due time puts them first), most of the rest overdue.
    plan = ["archived"] * 1930 + ["done"] * 300 + ["inbox"] * 1193 + ["open"] * 977 + ["waiting"] * 600
    rnd.shuffle(plan)
    undated = 0
    for i, kind in enumerate(plan):
        status = "done" if kind in ("archived", "done") else kind
        due = completed = archived = None
        if kind == "archived":
            completed = ago(2 + rnd.random() * 300)
            archived = completed + day * 1.5
            due = completed - day * rnd.random() * 5
        elif kind == "done":
            completed = ago(rnd.random() * 0.7)
            due = ago(rnd.random() * 10)
        elif undated < 600 and rnd.random() < 0.25:
            undated += 1
        elif rnd.random() < 0.62:
            due = ago(0.05 + rnd.random() * 120)
        else:
            due = ago(-rnd.random() * 60)
        who = "yc0000" if i < 2 else (rnd.choice(contacts[1:]) if rnd.random() < 0.3 else None)
        c.execute("INSERT INTO Action (id, user_id, title, status, priority, category, due_at, contact_id, completed_at, "
                  "project_id, archived_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  ("ya%04d" % i, USER, "待办 %04d %s" % (i, rnd.choice(["回邮件", "发报价", "约见面", "写总结", "打电话"])),
                   status, rnd.randint(0, 3), rnd.choice([None, "工作", "生活", "社交"]), stamp(due) if due else None, who,
                   stamp(completed) if completed else None, rnd.choice(projects) if rnd.random() < 0.4 else None,
                   stamp(archived) if archived else None, stamp(ago(360)), stamp(archived or ago(rnd.random() * 30))))

    for i in range(2000):
        updated = ago(rnd.random() * 365)
        c.execute("INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
                  ("yn%04d" % i, USER, "笔记 %04d" % i,
                   "# 笔记 %04d\n\n%s\n\n- 要点一\n- 要点二 %s\n" % (i, "今天讨论了项目进展和下一步计划。" * 8,
                                                                 rnd.choice(["预算", "排期", "招聘", "复盘"])),
                   stamp(updated - day), stamp(updated)))
    db.commit()


def main():
    home = sys.argv[1]
    invoke = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build", "tandrel-invoke")
    os.makedirs(home, exist_ok=True)
    start_once(home, invoke)
    db = sqlite3.connect(os.path.join(home, "com.tandrel.desktop", "dev.db"))
    fill(db, datetime.datetime.now(datetime.timezone.utc), random.Random(20261214))
    db.close()
    start_once(home, invoke)


if __name__ == "__main__":
    main()
