// Backups of older files and older versions restore whole: the words an
// older version wrote are read as the program reads them everywhere else,
// a record whose parent is refused is refused with it (never kept
// belonging to nobody), every reason is in the page's words, and a
// restore puts back the links and the deletions the file holds.
#include <gtest/gtest.h>

#include <set>

#include "commands/backup_fixture.hpp"

using jsonutil::OJson;
using namespace backuptest;

namespace {

using BackupRestore = BackupImport;

// A file as the web version wrote it: the contacts' importance "normal"
// (its default), tags as {"tag": {…}}, the records naming their contact by
// nickname and by the file's id, times with offsets.
const char* const kOlderWebFile = R"({
  "exportedAt": "2025-03-01T08:00:00.000Z",
  "counts": {"contacts": 3, "tags": 2, "events": 1, "interactions": 2, "actions": 1, "reminders": 1},
  "settings": {"reminder_sound": "bell"},
  "contacts": [
    {"id": "w-c1", "user_id": "web-user", "nickname": "老王", "name": "王五", "company": "远山", "title": null,
     "address": null, "email": null, "phone": "13800000000", "wechat": null, "importance": "normal",
     "last_interaction_at": "2025-02-20T10:00:00.000+08:00", "created_at": "2024-01-05T09:00:00.000Z",
     "updated_at": "2025-02-20T02:00:00.000Z", "tags": [{"tag": {"id": "w-t1", "name": "客户"}}]},
    {"id": "w-c2", "user_id": "web-user", "nickname": "小李", "importance": "high",
     "last_interaction_at": "2024-06-01T00:00:00.000Z", "created_at": "2024-06-01T00:00:00.000Z",
     "updated_at": "2024-06-01T00:00:00.000Z", "tags": [{"tag": {"id": "w-t2", "name": "同乡"}}, {"tag": {"id": "w-t1", "name": "客户"}}]},
    {"id": "w-c3", "user_id": "web-user", "nickname": "阿张", "importance": "normal",
     "last_interaction_at": "2024-07-01T00:00:00.000Z", "created_at": "2024-07-01T00:00:00.000Z",
     "updated_at": "2024-07-01T00:00:00.000Z", "tags": []}
  ],
  "tags": [
    {"id": "w-t1", "user_id": "web-user", "name": "客户", "color": "#3b82f6", "created_at": "2024-01-01T00:00:00.000Z"},
    {"id": "w-t2", "user_id": "web-user", "name": "同乡", "color": null, "created_at": "2024-01-02T00:00:00.000Z"}
  ],
  "events": [
    {"id": "w-e1", "user_id": "web-user", "title": "午饭", "type": "meal", "start_at": "2099-03-01T12:00:00.000+08:00",
     "end_at": "2099-03-01T13:00:00.000+08:00", "location": "食堂", "reminder_lead_minutes": 30,
     "contact_id": "w-c1", "contact_nickname": "老王", "created_at": "2025-02-01T00:00:00.000Z",
     "updated_at": "2025-02-01T00:00:00.000Z"}
  ],
  "interactions": [
    {"id": "w-i1", "user_id": "web-user", "contact_id": "w-c1", "contact_nickname": "老王", "occurred_at": "2025-02-20T10:00:00.000+08:00",
     "channel": "wechat", "summary": "聊了近况", "created_at": "2025-02-20T02:00:00.000Z"},
    {"id": "w-i2", "user_id": "web-user", "contact_nickname": "阿张", "occurred_at": "2024-07-01T00:00:00.000Z",
     "channel": null, "summary": "见过一面", "created_at": "2024-07-01T00:00:00.000Z"}
  ],
  "actions": [
    {"id": "w-a1", "user_id": "web-user", "title": "回电话", "status": "open", "priority": 1, "category": null,
     "due_at": "2099-03-02T09:00:00.000+08:00", "contact_id": "w-c1", "contact_nickname": "老王",
     "created_at": "2025-02-20T02:00:00.000Z", "updated_at": "2025-02-20T02:00:00.000Z"}
  ],
  "reminders": [
    {"id": "w-r1", "user_id": "web-user", "contact_id": "w-c3", "contact_nickname": "阿张", "trigger_at": "2099-01-01T01:00:00.000Z",
     "kind": "time", "dispatched": false, "created_at": "2024-07-01T00:00:00.000Z"}
  ]
})";

// Every record of the older file comes in, the "normal" contacts as 中
// (medium) with everything that belongs to them; the folder then exports a
// file that restores into a new folder as the same folder.
TEST_F(BackupRestore, AFileOfTheOlderWebLayoutRestoresWholeAndRoundTrips) {
    OJson opened = open(kOlderWebFile);
    ASSERT_TRUE(opened.contains("import_id")) << opened.dump();
    OJson outcome = run(opened);
    EXPECT_EQ(outcome["failed"], 0) << outcome.dump();
    EXPECT_EQ(outcome["total"], 11);

    OJson wang = contact_named("老王"), zhang = contact_named("阿张"), li = contact_named("小李");
    ASSERT_TRUE(wang.is_object() && zhang.is_object() && li.is_object());
    EXPECT_EQ(wang["importance"], "medium");
    EXPECT_EQ(zhang["importance"], "medium");
    EXPECT_EQ(li["importance"], "high");
    EXPECT_EQ(wang["phone"], "13800000000");
    ASSERT_EQ(wang["tags"].size(), 1u);
    EXPECT_EQ(wang["tags"][0]["name"], "客户");
    EXPECT_EQ(li["tags"].size(), 2u);

    auto events = rows("list_events", {{"limit", 100}, {"archived", "all"}});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["contact_id"], wang["id"]);
    std::map<std::string, OJson> interactions;
    for (auto& i : rows("list_interactions", {{"limit", 100}})) interactions[i["summary"]] = i;
    EXPECT_EQ(interactions["聊了近况"]["contact_id"], wang["id"]);
    EXPECT_EQ(interactions["见过一面"]["contact_id"], zhang["id"]);
    auto actions = rows("list_actions");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]["contact_id"], wang["id"]);
    std::map<std::string, OJson> reminders;
    for (auto& r : rows("list_reminders", {{"limit", 100}})) reminders[r["id"]] = r;
    ASSERT_TRUE(reminders.count("w-r1"));
    EXPECT_EQ(reminders["w-r1"]["contact_id"], zhang["id"]);
    EXPECT_EQ(setting("reminder_sound"), "bell");

    // The round trip: what this folder exports restores into a new folder
    // as the same records, and exports as the same file.
    const std::string first = export_text();
    TearDown();
    SetUp();
    OJson again = run(open(first));
    EXPECT_EQ(again["failed"], 0) << again.dump();
    EXPECT_EQ(export_text(), first);
    EXPECT_EQ(contact_named("老王")["importance"], "medium");
}

// The older word wherever it comes in: a command given it (as an older
// page or a script sends it), a filter, and a backup's project of the
// retired event template with its stage.
TEST_F(BackupRestore, OlderWordsAreReadAsTheProgramReadsThem) {
    OJson made =
        ok("create_contact", {{"input", {{"user_id", kUser}, {"nickname", "旧词"}, {"importance", "normal"}}}});
    EXPECT_EQ(made["importance"], "medium");
    ok("update_contact", {{"input", {{"id", made["id"]}, {"importance", "high"}}}});
    OJson changed = ok("update_contact", {{"input", {{"id", made["id"]}, {"importance", "normal"}}}});
    EXPECT_EQ(changed["importance"], "medium");
    OJson listed = ok("list_contacts", {{"p", {{"user_id", kUser}, {"importance", "normal"}, {"limit", 50}}}});
    ASSERT_EQ(listed[0].size(), 1u);
    EXPECT_EQ(listed[0][0]["id"], made["id"]);
    // Another word is still refused.
    EXPECT_FALSE(
        call("create_contact", {{"input", {{"user_id", kUser}, {"nickname", "错词"}, {"importance", "urgent"}}}}).ok);

    OJson outcome = run(open(R"({"tags":[],"contacts":[],"events":[],"interactions":[],"actions":[],"reminders":[],
        "projects":[{"id":"p-old","title":"年会","template":"event_prep","stage":"筹备中","created_at":"2025-01-01T00:00:00.000Z","updated_at":"2025-01-01T00:00:00.000Z"},
                    {"id":"p-plan","title":"搬家","template":"general","stage":"计划","created_at":"2025-01-01T00:00:00.000Z","updated_at":"2025-01-01T00:00:00.000Z"}]})"));
    EXPECT_EQ(outcome["failed"], 0) << outcome.dump();
    std::map<std::string, OJson> projects;
    for (auto& p : ok("list_projects", {{"params", {{"user_id", kUser}, {"limit", 100}}}})) projects[p["id"]] = p;
    ASSERT_EQ(projects.size(), 2u) << OJson(projects).dump();
    EXPECT_EQ(projects["p-old"]["template"], "general");
    EXPECT_EQ(projects["p-old"]["stage"], "待启动");
    EXPECT_EQ(projects["p-plan"]["stage"], "待启动");
}

// A refused record takes the records that belong to it along, each
// counted as refused with the reason of the record it belongs to: none is
// made belonging to nobody (a reminder ringing as "定时提醒" for no one).
TEST_F(BackupRestore, RecordsOfARefusedRecordAreRefusedWithIt) {
    const std::string file = R"({"tags":[],
      "contacts":[{"id":"c-bad","nickname":"坏","importance":"urgent"},{"id":"c-ok","nickname":"好"}],
      "projects":[{"id":"p-bad","title":"无模板","template":"nothing"}],
      "project_members":[{"project_id":"p-bad","contact_id":"c-ok"},{"project_id":"p-ok","contact_id":"c-bad"}],
      "events":[{"id":"e-bad","title":"见坏","type":"meeting","start_at":"2099-01-01T00:00:00.000Z","contact_id":"c-bad","contact_nickname":"坏"},
                {"id":"e-ok","title":"见好","type":"meeting","start_at":"2099-01-02T00:00:00.000Z","contact_id":"c-ok","contact_nickname":"好"}],
      "event_participants":[{"id":"l-1","from_type":"event","from_id":"e-ok","to_type":"contact","to_id":"c-bad","relation_type":"participated","role":"participant"}],
      "interactions":[{"id":"i-bad","summary":"坏的","occurred_at":"2026-01-01T00:00:00.000Z","contact_nickname":"坏"},
                      {"id":"i-ok","summary":"好的","occurred_at":"2026-01-01T00:00:00.000Z","contact_id":"c-ok","contact_nickname":"好"}],
      "actions":[{"id":"a-bad","title":"坏的事","contact_id":"c-bad","contact_nickname":"坏"},
                 {"id":"a-proj","title":"项目的事","project_id":"p-bad"},
                 {"id":"a-ok","title":"好的事","contact_id":"c-ok"}],
      "reminders":[{"id":"r-bad","trigger_at":"2099-01-01T00:00:00.000Z","kind":"time","contact_id":"c-bad","contact_nickname":"坏"},
                   {"id":"r-nick","trigger_at":"2099-01-01T00:00:00.000Z","kind":"time","contact_nickname":"坏"},
                   {"id":"auto-rem-e-bad","event_id":"e-bad","trigger_at":"2098-12-31T23:45:00.000Z","kind":"time"},
                   {"id":"r-ok","trigger_at":"2099-01-01T00:00:00.000Z","kind":"time","contact_id":"c-ok"}]})";
    OJson outcome = run(open(file));
    // Refused: the contact and the project, then what belongs to them: a
    // member of each, the event and its lead reminder, the participant,
    // an interaction, two actions and two reminders.
    EXPECT_EQ(outcome["failed"], 12) << outcome.dump();
    std::map<std::string, std::string> reason_of;  // "list index" -> reason
    for (auto& f : outcome["failures"])
        reason_of[f["list"].get<std::string>() + " " + std::to_string(f["index"].get<int>())] = f["reason"];
    const std::string contact_reason = reason_of["contacts 0"], project_reason = reason_of["projects 0"];
    ASSERT_FALSE(contact_reason.empty()) << outcome.dump();
    ASSERT_FALSE(project_reason.empty()) << outcome.dump();
    for (const char* child : {"project_members 1", "events 0", "event_participants 0", "interactions 0", "actions 0",
                              "reminders 0", "reminders 1"}) {
        SCOPED_TRACE(child);
        EXPECT_EQ(reason_of[child], "所属的联系人未能导入：" + contact_reason);
    }
    for (const char* child : {"project_members 0", "actions 1"}) {
        SCOPED_TRACE(child);
        EXPECT_EQ(reason_of[child], "所属的项目未能导入：" + project_reason);
    }
    EXPECT_EQ(reason_of["reminders 2"], "所属的日程未能导入：所属的联系人未能导入：" + contact_reason);

    // Only what belongs to the records made came in, each with its contact.
    const std::string good = contact_named("好")["id"];
    auto reminders = rows("list_reminders", {{"limit", 100}});
    std::set<std::string> ids;
    for (auto& r : reminders) {
        ids.insert(r["id"]);
        EXPECT_FALSE(r["contact_id"].is_null() && r["event_id"].is_null()) << r.dump();
    }
    EXPECT_EQ(ids, (std::set<std::string>{"r-ok"}));
    auto interactions = rows("list_interactions", {{"limit", 100}});
    ASSERT_EQ(interactions.size(), 1u);
    EXPECT_EQ(interactions[0]["contact_id"], good);
    auto actions = rows("list_actions");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]["title"], "好的事");
    auto events = rows("list_events", {{"limit", 100}, {"archived", "all"}});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["title"], "见好");
}

// Every reason an import gives is in the page's words: no reader's
// English, no database text.
TEST_F(BackupRestore, EveryReasonIsInChinese) {
    struct Case {
        const char* name;
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"an unknown importance",
         R"({"tags":[],"contacts":[{"nickname":"甲","importance":"urgent"}],"events":[],"interactions":[],"actions":[],"reminders":[]})",
         "无法识别的取值「urgent」，应为「high」、「medium」、「low」之一"},
        {"an object where a nickname goes",
         R"({"tags":[],"contacts":[{"nickname":{"a":1}}],"events":[],"interactions":[],"actions":[],"reminders":[]})",
         "类型不符：收到对象，应为文字"},
        {"a nickname missing",
         R"({"tags":[],"contacts":[{"name":"无昵称"}],"events":[],"interactions":[],"actions":[],"reminders":[]})",
         "缺少「nickname」"},
        {"a number where a record goes",
         R"({"tags":[],"contacts":[7],"events":[],"interactions":[],"actions":[],"reminders":[]})",
         "类型不符：收到整数 7，应为对象"},
        {"a word where a priority goes",
         R"({"tags":[],"contacts":[],"events":[],"interactions":[],"actions":[{"title":"回信","priority":"high"}],"reminders":[]})",
         "类型不符：收到文字 \"high\"，应为整数"},
        {"an unknown reminder kind",
         R"({"tags":[],"contacts":[],"events":[],"interactions":[],"actions":[],"reminders":[{"trigger_at":"2099-01-01T00:00:00Z","kind":"weekly"}]})",
         "无法识别的取值「weekly」，应为「time」或「cadence」之一"},
        {"an unknown project template",
         R"({"tags":[],"contacts":[],"events":[],"interactions":[],"actions":[],"reminders":[],"projects":[{"title":"x","template":"nothing"}]})",
         "未知的项目模板「nothing」"},
        {"an event ending before it starts",
         R"({"tags":[],"contacts":[],"events":[{"title":"倒着","type":"meeting","start_at":"2099-01-01T10:00:00+08:00","end_at":"2099-01-01T01:00:00Z"}],"interactions":[],"actions":[],"reminders":[]})",
         "结束时间需晚于开始时间"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        OJson outcome = run(open(c.file));
        EXPECT_EQ(outcome["failed"], 1) << outcome.dump();
        ASSERT_EQ(outcome["failures"].size(), 1u) << outcome.dump();
        EXPECT_EQ(outcome["failures"][0]["reason"], c.reason);
    }
    // The event, refused as "create_event" refuses it, is not in the list.
    EXPECT_TRUE(rows("list_events", {{"limit", 100}, {"archived", "all"}}).empty());
}

// A tag deleted after the backup comes back with the contacts the file
// gives it to (deleting it had taken it off them).
TEST_F(BackupRestore, ADeletedTagComesBackWithItsContacts) {
    const std::string tag = ok("create_tag", {{"input", {{"user_id", kUser}, {"name", "球友"}}}})["id"];
    const std::string id =
        ok("create_contact",
           {{"input",
             {{"user_id", kUser}, {"nickname", "打球的"}, {"tag_ids", OJson::array({tag, "tag-seed-friend"})}}}})["id"];
    const std::string file = export_text();
    ok("delete_tag", {{"id", tag}});
    ok("delete_tag", {{"id", "tag-seed-friend"}});
    ASSERT_EQ(contact_named("打球的")["tags"].size(), 0u);

    OJson outcome = run(open(file));
    EXPECT_EQ(outcome["failed"], 0) << outcome.dump();
    std::set<std::string> names;
    const OJson player = contact_named("打球的");
    for (auto& t : player["tags"]) names.insert(t["name"]);
    EXPECT_EQ(names, (std::set<std::string>{"球友", "朋友"}));
    OJson by_tag = ok("list_contacts", {{"p", {{"user_id", kUser}, {"tag_id", tag}, {"limit", 50}}}});
    ASSERT_EQ(by_tag[0].size(), 1u);
    EXPECT_EQ(by_tag[0][0]["id"], id);
    EXPECT_EQ(export_text(), file);
}

// A starter tag the user deleted before the backup stays deleted after a
// restore into a new folder (which is made with it): the new folder ends
// with the tags the file had, and exports the same file.
TEST_F(BackupRestore, AStarterTagDeletedBeforeTheExportStaysDeleted) {
    ok("delete_tag", {{"id", "tag-seed-family"}});
    // A tag the user then made under its name is the user's own.
    ok("create_tag", {{"input", {{"user_id", kUser}, {"name", "家人"}}}});
    const std::string first = export_text();
    std::set<std::string> before;
    for (auto& t : rows("list_tags")) before.insert(t["id"].get<std::string>() + " " + t["name"].get<std::string>());

    TearDown();
    SetUp();
    OJson outcome = run(open(first));
    EXPECT_EQ(outcome["failed"], 0) << outcome.dump();
    std::set<std::string> after;
    for (auto& t : rows("list_tags")) after.insert(t["id"].get<std::string>() + " " + t["name"].get<std::string>());
    EXPECT_EQ(after, before);
    EXPECT_EQ(export_text(), first);
    // Into the folder it came from: nothing changes.
    OJson again = run(open(first));
    EXPECT_EQ(again["updated"], 0) << again.dump();
}

}  // namespace
