// "save_backup_file": the save dialog (scripted here) and the private,
// atomic write of the chosen path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "backup/import.hpp"
#include "business/keep_in_touch.hpp"
#include "commands/backup_fixture.hpp"

namespace fs = std::filesystem;
using jsonutil::OJson;
using namespace backuptest;

namespace {

TEST_F(BackupCommand, CancelAnswersNullAndWritesNothing) {
    EXPECT_EQ(dispatch::find("save_backup_file")->runs, dispatch::Runs::task);
    auto out = save("tandrel-export-2026-12-13.json", "{}");
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_TRUE(out.value.is_null());
    EXPECT_EQ(dialogs_->calls, 1);
    EXPECT_EQ(dialogs_->default_name, "tandrel-export-2026-12-13.json");
    EXPECT_EQ(dialogs_->title, "导出备份");
    ASSERT_EQ(dialogs_->filters.size(), 1u);
    EXPECT_EQ(dialogs_->filters[0].name, "JSON");
    EXPECT_EQ(dialogs_->filters[0].extensions, std::vector<std::string>{"json"});
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().extension() == ".json") left.push_back(e.path());
    EXPECT_TRUE(left.empty());
}

TEST_F(BackupCommand, WritesExactTextPrivatelyAndReplacesOldFileWhole) {
    const fs::path target = dir_ / "备份.json";
    { std::ofstream(target, std::ios::binary) << std::string(10000, 'x'); }
    ::chmod(target.c_str(), 0644);
    dialogs_->answer = std::optional<std::string>(target.string());
    const std::string text = "{\n  \"exportedAt\": \"2026-12-13T20:00:00.000Z\",\n  \"nickname\": \"小王\"\n}";
    auto out = save("tandrel-export-2026-12-13.json", text);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value, target.string());
    EXPECT_EQ(slurp(target), text);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
}

TEST_F(BackupCommand, FailuresAreReportedAndLeaveNoFile) {
    // A "folder" that is a plain file cannot be written into, even by root.
    const fs::path blocker = dir_ / "blocker";
    { std::ofstream(blocker) << "x"; }
    std::vector<fs::path> targets{blocker / "b.json"};
    if (::geteuid() != 0) {
        const fs::path locked = dir_ / "locked";
        fs::create_directories(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        targets.push_back(locked / "b.json");
    }
    for (const auto& target : targets) {
        dialogs_->answer = std::optional<std::string>(target.string());
        auto out = save("b.json", "{}");
        ASSERT_FALSE(out.ok) << target;
        EXPECT_EQ(out.error.rfind("写入失败: ", 0), 0u) << out.error;
        EXPECT_GT(out.error.size(), std::string("写入失败: ").size());
        EXPECT_FALSE(fs::exists(target));
    }
    if (fs::exists(dir_ / "locked")) fs::permissions(dir_ / "locked", fs::perms::owner_all);
    EXPECT_EQ(slurp(blocker), "x");

    dialogs_->answer = Error::message("dialog cancelled: channel closed");
    auto out = save("b.json", "{}");
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(out.error, "dialog cancelled: channel closed");
}

TEST_F(BackupCommand, RejectsMissingArguments) {
    auto out = call("save_backup_file", OJson{{"default_name", "a.json"}});
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.error.find("content"), std::string::npos) << out.error;
    EXPECT_EQ(dialogs_->calls, 0);
}

}  // namespace

namespace {

// A user's data as it grows in use: more contacts than one page of the
// contact list (many changed in the same millisecond), tags, texts with
// quotes, line breaks, control characters, emoji and a broken byte,
// archived, deleted and dismissed rows, the backend's own keep-in-touch
// rows, settings whose keys look like numbers, and another user's rows.
void make_people(std::function<OJson(const std::string&, const OJson&)> ok, db::Database& database) {
    std::vector<std::string> tags;
    for (const char* name : {"老友", "客户", "引号\"标签"})
        tags.push_back(ok("create_tag", {{"input", {{"user_id", kUser}, {"name", name}}}})["id"]);
    const char* importance[] = {"low", "medium", "high"};
    std::vector<std::string> contacts;
    for (int i = 0; i < 230; ++i) {
        std::string nick = "联系人" + std::to_string(i);
        if (i % 7 == 0) nick += "\"引号\"\n第二行\t\x01\\";
        if (i % 11 == 0) nick += " 😀 </script>";
        OJson in{{"user_id", kUser}, {"nickname", nick}, {"importance", importance[i % 3]}};
        if (i % 3 == 0) in["tag_ids"] = OJson::array({tags[i % 3]});
        if (i % 5 == 0) in["keep_in_touch_cadence_days"] = 7 + i;
        if (i % 4 == 0) in["company"] = "公司 " + std::to_string(i % 9);
        if (i % 10 == 0) in["email"] = "p" + std::to_string(i) + "@example.com";
        contacts.push_back(ok("create_contact", {{"input", in}})["id"]);
    }
    ok("create_contact", {{"input", {{"user_id", "someone-else"}, {"nickname", "别人的联系人"}}}});
    std::vector<std::string> events;
    for (int i = 0; i < 6; ++i)
        events.push_back(ok("create_event", {{"input",
                                              {{"user_id", kUser},
                                               {"title", "会面 " + std::to_string(i)},
                                               {"type", "meeting"},
                                               {"start_at", "2027-0" + std::to_string(1 + i) + "-01T02:00:00.000Z"},
                                               {"reminder_lead_minutes", i % 2 ? OJson(30) : OJson(nullptr)},
                                               {"contact_id", contacts[i]}}}})["id"]);
    for (int i = 0; i < 40; ++i)
        ok("create_interaction", {{"input",
                                   {{"user_id", kUser},
                                    {"contact_id", contacts[i % 13]},
                                    {"occurred_at", "2026-0" + std::to_string(1 + i % 9) + "-02T03:04:05.000Z"},
                                    {"summary", "聊了 " + std::to_string(i)},
                                    {"channel", i % 2 ? OJson("call") : OJson(nullptr)}}}});
    std::vector<std::string> actions;
    for (int i = 0; i < 5; ++i)
        actions.push_back(ok("create_action", {{"input",
                                                {{"user_id", kUser},
                                                 {"title", "跟进 " + std::to_string(i)},
                                                 {"priority", i % 3},
                                                 {"contact_id", contacts[i]}}}})["id"]);
    // An interaction of an event and an action; an event archived by hand
    // (with the interaction that logs it); an event long past with a lead.
    ok("create_interaction", {{"input",
                               {{"user_id", kUser},
                                {"contact_id", contacts[1]},
                                {"event_id", events[1]},
                                {"action_id", actions[3]},
                                {"occurred_at", "2026-10-02T03:04:05.000Z"},
                                {"summary", "会后跟进"}}}});
    ok("update_event", {{"input", {{"id", events[2]}, {"archived_at", "2026-03-01T00:00:00.000Z"}}}});
    ok("create_event", {{"input",
                         {{"user_id", kUser},
                          {"title", "旧会"},
                          {"type", "call"},
                          {"start_at", "2020-05-01T02:00:00.000Z"},
                          {"end_at", "2020-05-01T03:00:00.000Z"},
                          {"location", "茶馆"},
                          {"reminder_lead_minutes", 15}}}});
    std::vector<std::string> reminders;
    for (int i = 0; i < 4; ++i)
        reminders.push_back(ok("create_reminder", {{"input",
                                                    {{"user_id", kUser},
                                                     {"contact_id", contacts[i]},
                                                     {"trigger_at", "2027-02-0" + std::to_string(1 + i) + "T00:00:00Z"},
                                                     {"kind", i % 2 ? "cadence" : "time"}}}})["id"]);
    ok("dismiss_reminder", {{"id", reminders[0]}});
    ok("delete_event", {{"id", events[5]}});
    // Projects with members, an action and an event of one, participants
    // beyond an event's main contact, notes linking to records of each kind.
    std::vector<std::string> projects;
    for (const char* title : {"新产品", "年度合同"})
        projects.push_back(
            ok("create_project", {{"input", {{"user_id", kUser}, {"title", title}, {"template", "general"}}}})["id"]);
    for (int i = 0; i < 3; ++i)
        ok("add_project_contact", {{"input",
                                    {{"project_id", projects[i % 2]},
                                     {"contact_id", contacts[20 + i]},
                                     {"role", i ? OJson("顾问") : OJson(nullptr)}}}});
    ok("update_action", {{"input", {{"id", actions[4]}, {"project_id", projects[0]}}}});
    ok("update_event", {{"input", {{"id", events[3]}, {"project_id", projects[1]}}}});
    for (int i = 0; i < 3; ++i)
        ok("add_event_participant",
           {{"eventId", events[1]}, {"contactId", contacts[30 + i]}, {"role", i ? "participant" : "organizer"}});
    ok("create_note", {{"input",
                        {{"user_id", kUser},
                         {"title", "会议纪要"},
                         {"body", "# 纪要\n\n谈了合同。"},
                         {"entity_links",
                          {{{"entity_type", "contact"}, {"entity_id", contacts[20]}},
                           {{"entity_type", "project"}, {"entity_id", projects[1]}},
                           {{"entity_type", "event"}, {"entity_id", events[1]}},
                           {{"entity_type", "action"}, {"entity_id", actions[4]}}}}}}});
    ok("create_note", {{"input", {{"user_id", kUser}, {"title", "随手记"}, {"body", "没有关联"}}}});
    for (const char* key : {"b", "10", "2", "a", "01", "__proto__"})
        ok("upsert_setting", {{"user_id", kUser}, {"key", key}, {"value", std::string("值 ") + key}});
    auto locked = database.lock();
    auto& c = locked.conn();
    ASSERT_TRUE(business::keep_in_touch::schedule_all(c).ok());
    ASSERT_TRUE(c.execute("UPDATE Event SET archived_at = '2026-01-01T00:00:00.000Z' WHERE id = ?1", {events[0]}).ok());
    ASSERT_TRUE(c.exec("UPDATE Action SET archived_at = '2026-01-02T00:00:00.000Z' WHERE title = '跟进 1'").ok());
    ASSERT_TRUE(
        c.execute("UPDATE Contact SET company = CAST(X'E585AC' || X'C3' AS TEXT) WHERE id = ?1", {contacts[8]}).ok());
    // A done action, a rung reminder, a tag's colour, and a last-contact
    // date an older version kept for a contact without interactions.
    ASSERT_TRUE(c.exec("UPDATE Action SET status = 'done', completed_at = '2026-02-03T04:05:06.000Z' WHERE title IN "
                       "('跟进 1', '跟进 2')")
                    .ok());
    ASSERT_TRUE(c.execute("UPDATE Reminder SET dispatched = 1 WHERE id = ?1", {reminders[1]}).ok());
    ASSERT_TRUE(c.execute("UPDATE Tag SET color = '#ff8800' WHERE id = ?1", {tags[1]}).ok());
    ASSERT_TRUE(
        c.execute("UPDATE Contact SET last_interaction_at = '2019-06-01 08:00:00' WHERE id = ?1", {contacts[200]})
            .ok());
}

// The file the settings page used to make from the same data: every list
// asked for over the bridge as the page asked (contacts page by page through
// the cursor, each once), then JSON.stringify(payload, null, 2), whose
// layout is the one of an ordered JSON object indented by two.
std::string page_made_file(std::function<OJson(const std::string&, const OJson&)> ok, const std::string& at) {
    OJson contacts = OJson::array();
    std::set<std::string> seen;
    OJson cursor = nullptr;
    for (;;) {
        OJson page = ok("list_contacts",
                        {{"p", {{"user_id", kUser}, {"sort_by", "updated_at"}, {"limit", 200}, {"cursor", cursor}}}});
        size_t added = 0;
        for (auto& c : page[0])
            if (seen.insert(c["id"].get<std::string>()).second) {
                contacts.push_back(c);
                ++added;
            }
        if (!page[1].get<bool>() || added == 0 || page[0].empty()) break;
        const auto& last = page[0].back();
        cursor = last["updated_at"].get<std::string>() + "," + last["id"].get<std::string>();
    }
    OJson lists{{"contacts", contacts},
                {"tags", ok("list_tags", {{"user_id", kUser}})},
                {"events", ok("list_events", {{"user_id", kUser}, {"limit", 1000000}, {"archived", "all"}})},
                {"interactions", ok("list_interactions", {{"user_id", kUser}, {"limit", 1000000}})},
                {"actions", ok("list_actions", {{"user_id", kUser}, {"limit", 1000000}, {"archived", "all"}})},
                {"reminders", ok("list_reminders", {{"user_id", kUser}, {"limit", 1000000}})}};
    std::map<std::string, std::string> values;
    for (auto& row : ok("list_settings", {{"user_id", kUser}})) values[row["key"]] = row["value"];
    OJson payload;
    payload["exportedAt"] = at;
    payload["counts"] = OJson::object();
    for (auto& [k, v] : lists.items()) payload["counts"][k] = v.size();
    // A page object keeps keys that are array indices first, in numeric
    // order, then the others as they were set (the list's key order).
    payload["settings"] = OJson::object();
    for (const char* key : {"2", "10", "01", "__proto__", "a", "b"}) payload["settings"][key] = values.at(key);
    EXPECT_EQ(values.size(), 6u);
    for (auto& [k, v] : lists.items()) payload[k] = v;
    return payload.dump(2, ' ', false, OJson::error_handler_t::replace);
}

TEST_F(BackupCommand, ExportEqualsThePageMadeFileOfTheSameData) {
    auto ok_fn = [this](const std::string& n, const OJson& a) { return ok(n, a); };
    make_people(ok_fn, *app_.database);
    const std::string at = "2026-12-14T09:30:00.123Z";
    const std::string expected = page_made_file(ok_fn, at);
    ASSERT_NE(expected.find("\"联系人229\""), std::string::npos);
    ASSERT_EQ(OJson::parse(expected)["counts"]["contacts"], 230);

    std::string written;
    size_t pieces = 0;
    {
        auto locked = app_.database->lock();
        auto r = backup::write_export(locked.conn(), kUser, at, [&](std::string_view piece) {
            written.append(piece);
            ++pieces;
            return success();
        });
        ASSERT_TRUE(r.ok()) << r.error().to_text();
    }
    // The page's file byte for byte, then the lists it did not have.
    ASSERT_GE(written.size(), expected.size());
    const std::string lists_end = expected.substr(0, expected.size() - 2);  // without "\n}"
    EXPECT_EQ(written.substr(0, lists_end.size()), lists_end);
    EXPECT_EQ(written.substr(lists_end.size(), 17), ",\n  \"projects\": [");
    EXPECT_GE(pieces, 1u);

    // The command: the dialog first, then the same text, privately.
    const fs::path target = dir_ / "导出.json";
    dialogs_->answer = std::optional<std::string>(target.string());
    auto out = call("export_backup", {{"user_id", kUser}});
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value, target.string());
    EXPECT_EQ(dialogs_->title, "导出备份");
    ASSERT_EQ(dialogs_->default_name.size(), std::string("tandrel-export-2026-12-14.json").size());
    EXPECT_EQ(dialogs_->default_name.rfind("tandrel-export-", 0), 0u);
    std::string file = slurp(target);
    auto stamp = OJson::parse(file)["exportedAt"].get<std::string>();
    EXPECT_EQ(dialogs_->default_name, "tandrel-export-" + stamp.substr(0, 10) + ".json");
    EXPECT_EQ(file.replace(file.find(stamp), stamp.size(), at), written);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(BackupCommand, ExportOfNothingAndItsFailures) {
    std::string written;
    {
        auto locked = app_.database->lock();
        ASSERT_TRUE(backup::write_export(locked.conn(), "nobody", "2026-01-01T00:00:00.000Z", [&](std::string_view p) {
                        written.append(p);
                        return success();
                    }).ok());
    }
    EXPECT_EQ(
        written,
        "{\n  \"exportedAt\": \"2026-01-01T00:00:00.000Z\",\n  \"counts\": {\n    \"contacts\": 0,\n    "
        "\"tags\": 0,\n    \"events\": 0,\n    \"interactions\": 0,\n    \"actions\": 0,\n    \"reminders\": "
        "0\n  },\n  \"settings\": {},\n  \"contacts\": [],\n  \"tags\": [],\n  \"events\": [],\n  "
        "\"interactions\": [],\n  \"actions\": [],\n  \"reminders\": [],\n  \"projects\": [],\n  "
        "\"project_members\": [],\n  \"event_participants\": [],\n  \"notes\": [],\n  \"dismissed_reminders\": [],\n  "
        "\"deleted_tags\": []\n}");

    // Cancelled: nothing asked of the database, nothing written.
    auto out = call("export_backup", {{"user_id", kUser}});
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_TRUE(out.value.is_null());
    // A place that cannot be written: the page's text, no file, no leftover.
    const fs::path blocker = dir_ / "blocker";
    { std::ofstream(blocker) << "x"; }
    dialogs_->answer = std::optional<std::string>((blocker / "b.json").string());
    out = call("export_backup", {{"user_id", kUser}});
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(out.error.rfind("写入失败: ", 0), 0u) << out.error;
    app_.dialogs = nullptr;
    out = call("export_backup", {{"user_id", kUser}});
    EXPECT_EQ(out.error, "dialog cancelled: channel closed");
}

}  // namespace

namespace {

struct ImportCase {
    const char* name;
    const char* file;
    // contacts, tags, events, interactions, actions, reminders, settings, skipped
    std::vector<size_t> counts;
    size_t failed;
    std::function<void(BackupCommand&, const OJson& answer)> check;
};

TEST_F(BackupImport, OutcomeTable) {
    const std::vector<ImportCase> cases = {
        {"new records of every list, existing tag reused by name",
         R"({"exportedAt":"2026-12-01T00:00:00.000Z",
             "tags":[{"name":"朋友"},{"name":"导入标签"},{"name":"导入标签"}],
             "contacts":[{"nickname":"甲","company":"远山","tags":[{"name":"朋友"},{"name":"没有的"}],"keep_in_touch_cadence_days":14.0},
                         {"nickname":"乙","tags":[{"tag":{"id":"x","name":"导入标签"}}]}],
             "events":[{"title":"将来","type":"meeting","start_at":"2099-03-01T10:00:00+08:00","reminder_lead_minutes":30,"contact_nickname":"甲"},
                       {"title":"过去","type":"meeting","start_at":"2020-01-01T08:00:00+08:00","reminder_lead_minutes":30,"contact_nickname":"无人"}],
             "interactions":[{"summary":"新","occurred_at":"2026-03-02T00:00:00Z","contact_nickname":"乙"},
                             {"summary":"旧","occurred_at":"2026-03-01T08:00:00+08:00","contact_nickname":"乙"}],
             "actions":[{"title":"跟进","status":"todo","priority":2.0,"contact_nickname":"乙"}],
             "reminders":[{"id":"r1","trigger_at":"2099-01-01T00:00:00Z","kind":"time","dispatched":false,"contact_nickname":"甲"}],
             "settings":{"reminder_sound":"bell","volume":5}})",
         {2, 3, 2, 2, 1, 1, 2, 0},
         0,
         [](BackupCommand& base, const OJson&) {
             auto& t = static_cast<BackupImport&>(base);
             std::map<std::string, int> names;
             std::string friend_id;
             for (auto& tag : t.rows("list_tags")) {
                 ++names[tag["name"].get<std::string>()];
                 if (tag["name"] == "朋友") friend_id = tag["id"];
             }
             EXPECT_EQ(names["朋友"], 1);
             EXPECT_EQ(names["导入标签"], 1);
             OJson a = t.contact_named("甲"), b = t.contact_named("乙");
             ASSERT_TRUE(a.is_object() && b.is_object());
             EXPECT_EQ(a["company"], "远山");
             ASSERT_EQ(a["tags"].size(), 1u);
             EXPECT_EQ(a["tags"][0]["id"], friend_id);
             EXPECT_EQ(a["keep_in_touch_cadence_days"], 14);
             EXPECT_EQ(b["tags"][0]["name"], "导入标签");
             EXPECT_TRUE(b["keep_in_touch_cadence_days"].is_null());
             // The contact's last interaction is the newest; every time as
             // the file wrote it, offsets and all.
             EXPECT_EQ(b["last_interaction_at"], "2026-03-02T00:00:00Z");
             std::map<std::string, OJson> events;
             for (auto& e : t.rows("list_events", {{"limit", 100}, {"archived", "all"}})) events[e["title"]] = e;
             EXPECT_EQ(events["将来"]["reminder_lead_minutes"], 30);
             EXPECT_EQ(events["将来"]["start_at"], "2099-03-01T10:00:00+08:00");
             EXPECT_EQ(events["将来"]["contact_id"], a["id"]);
             // A lead is the event's own, past or not.
             EXPECT_EQ(events["过去"]["reminder_lead_minutes"], 30);
             EXPECT_TRUE(events["过去"]["contact_id"].is_null());
             auto actions = t.rows("list_actions");
             ASSERT_EQ(actions.size(), 1u);
             EXPECT_EQ(actions[0]["priority"], 2);
             EXPECT_EQ(actions[0]["contact_id"], b["id"]);
             auto reminders = t.rows("list_reminders", {{"limit", 100}});
             std::map<std::string, bool> triggers;
             for (auto& r : reminders) triggers[r["trigger_at"]] = r["dispatched"];
             // The restored reminder and the events' lead-time ones: the
             // past one as history, never to ring.
             EXPECT_EQ(triggers, (std::map<std::string, bool>{{"2099-01-01T00:00:00Z", false},
                                                              {"2099-03-01T09:30:00.000+08:00", false},
                                                              {"2020-01-01T07:30:00.000+08:00", true}}));
             EXPECT_EQ(t.setting("reminder_sound"), "bell");
             EXPECT_EQ(t.setting("volume"), "5");
         }},
        {"keep-in-touch reminders and lead-time ones of events not in the file skipped, rung ones restored as rung",
         R"({"tags":[],"contacts":[],"events":[],"interactions":[],"actions":[],
             "reminders":[{"id":"auto-rem-e1","event_id":"e1","trigger_at":"2030-01-01T00:00:00Z"},{"id":"kit-c1","trigger_at":"2030-01-01T00:00:00Z"},
                          {"id":"r3","trigger_at":"2020-01-01T00:00:00Z","dispatched":true},{"trigger_at":"2030-01-01T00:00:00Z","kind":"cadence"}]})",
         {0, 0, 0, 0, 0, 2, 0, 2},
         0,
         [](BackupCommand& base, const OJson&) {
             auto& t = static_cast<BackupImport&>(base);
             std::map<std::string, OJson> reminders;
             for (auto& r : t.rows("list_reminders", {{"limit", 100}})) reminders[r["kind"]] = r;
             ASSERT_EQ(reminders.size(), 2u);
             EXPECT_EQ(reminders["time"]["id"], "r3");
             EXPECT_EQ(reminders["time"]["dispatched"], true);
             EXPECT_EQ(reminders["cadence"]["dispatched"], false);
         }},
        {"refused records left out whole, the rest made",
         R"({"tags":[{"color":"red"}],"contacts":[{"nickname":"丙"}, 7, {"nickname":"丁","keep_in_touch_cadence_days":2.5}],
             "events":[{"type":"meeting","start_at":"2027-01-01T00:00:00Z"},{"title":"好的","type":"meeting","start_at":"not a time"}],
             "interactions":[{"occurred_at":"2026-01-01T00:00:00Z"}],
             "actions":[{"title":5},{"title":"能做"}],
             "reminders":[{"trigger_at":"2030-01-01T00:00:00Z","kind":"weekly"}],
             "settings":[1,2]})",
         {3, 1, 2, 1, 2, 1, 0, 0},
         7,
         [](BackupCommand& base, const OJson&) {
             auto& t = static_cast<BackupImport&>(base);
             EXPECT_TRUE(t.contact_named("丙").is_object());
             // Neither a record that is no object nor a cadence that is no whole number is made.
             EXPECT_TRUE(t.contact_named("").is_null());
             EXPECT_TRUE(t.contact_named("丁").is_null());
             auto events = t.rows("list_events", {{"limit", 100}, {"archived", "all"}});
             ASSERT_EQ(events.size(), 1u);
             EXPECT_EQ(events[0]["start_at"], "not a time");
             EXPECT_TRUE(t.rows("list_interactions", {{"limit", 100}}).empty());
             auto actions = t.rows("list_actions");
             ASSERT_EQ(actions.size(), 1u);
             EXPECT_EQ(actions[0]["title"], "能做");
             EXPECT_TRUE(t.rows("list_reminders", {{"limit", 100}}).empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        OJson opened = open(c.file);
        ASSERT_TRUE(opened.contains("import_id")) << opened.dump();
        const auto& n = opened["counts"];
        EXPECT_EQ((std::vector<size_t>{n["contacts"], n["tags"], n["events"], n["interactions"], n["actions"],
                                       n["reminders"], n["settings"], opened["skipped"]}),
                  c.counts);
        OJson outcome = run(opened);
        size_t total = 0;
        for (size_t i = 0; i < 7; ++i) total += c.counts[i];
        EXPECT_EQ(outcome["total"], total);
        EXPECT_EQ(outcome["failed"], c.failed);
        EXPECT_EQ(outcome["skipped"], c.counts[7]);
        c.check(*this, outcome);
    }
}

// A record whose text is past the input bound, or whose keep-in-touch
// cadence is out of range, is refused like any other refused record; the
// rest of the file is made.
TEST_F(BackupImport, RecordsPastTheInputBoundsAreRefusedLikeOthers) {
    OJson file = {
        {"tags", OJson::array()},
        {"events", OJson::array()},
        {"actions", OJson::array()},
        {"reminders", OJson::array()},
        {"contacts",
         {{{"nickname", "丁"}},
          {{"nickname", std::string(201, 'x')}},
          {{"nickname", "戊"}, {"company", std::string(201, 'y')}},
          {{"nickname", "己"}, {"keep_in_touch_cadence_days", 1000000000000LL}},
          {{"nickname", "庚"}, {"keep_in_touch_cadence_days", 3650}}}},
        {"interactions",
         {{{"summary", std::string(20001, 's')}, {"occurred_at", "2026-01-01T00:00:00Z"}, {"contact_nickname", "丁"}},
          {{"summary", std::string(20000, 's')}, {"occurred_at", "2026-01-02T00:00:00Z"}, {"contact_nickname", "丁"}}}},
    };
    OJson opened = open(file.dump());
    ASSERT_TRUE(opened.contains("import_id")) << opened.dump().substr(0, 200);
    OJson outcome = run(opened);
    EXPECT_EQ(outcome["total"], 7);
    EXPECT_EQ(outcome["failed"], 4);
    EXPECT_TRUE(contact_named("丁").is_object());
    EXPECT_EQ(contact_named("庚")["keep_in_touch_cadence_days"], 3650);
    for (const char* refused : {"戊", "己"}) EXPECT_TRUE(contact_named(refused).is_null()) << refused;
    auto interactions = rows("list_interactions", {{"limit", 100}});
    ASSERT_EQ(interactions.size(), 1u);
    EXPECT_EQ(interactions[0]["summary"].get<std::string>().size(), 20000u);
}

TEST_F(BackupImport, ProgressIsSentPerPhaseAndTheImportIsRemembered) {
    std::string file = R"({"exportedAt":"2026-12-01T00:00:00.000Z","tags":[{"name":"t1"},{"name":"t2"}],"contacts":[)";
    for (int i = 0; i < 300; ++i) file += std::string(i ? "," : "") + R"({"nickname":"人)" + std::to_string(i) + "\"}";
    file += R"(],"events":[],"interactions":[],"actions":[],"reminders":[]})";
    OJson opened = open(file);
    run(opened);
    std::map<std::string, std::vector<std::pair<size_t, size_t>>> seen;
    for (auto& [name, payload] : events_->seen) {
        ASSERT_EQ(name, "tandrel:backup-import-progress");
        seen[payload["name"]].emplace_back(payload["done"], payload["total"]);
    }
    // Every phase starts at 0 and ends with all done, its steps counting up.
    for (const char* phase : {"标签", "联系人", "日程", "互动", "待办", "提醒", "设置"}) {
        SCOPED_TRACE(phase);
        ASSERT_FALSE(seen[phase].empty());
        EXPECT_EQ(seen[phase].front().first, 0u);
        EXPECT_EQ(seen[phase].back().first, seen[phase].back().second);
    }
    EXPECT_EQ(seen["联系人"].back(), (std::pair<size_t, size_t>{300, 300}));
    for (const auto& [phase, steps] : seen)
        for (size_t i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i].first, steps[i - 1].first) << phase;
    OJson mark = OJson::parse(setting("backup_last_import"));
    EXPECT_EQ(mark["exportedAt"], "2026-12-01T00:00:00.000Z");
    EXPECT_EQ(mark["done"], 302);
    EXPECT_EQ(mark["total"], 302);
    EXPECT_EQ(mark["importedAt"].get<std::string>().size(), 24u);

    // A held file runs once; a closed one not at all.
    auto again = call("run_backup_import", {{"import_id", opened["import_id"]}});
    EXPECT_FALSE(again.ok);
    OJson second = open(file);
    EXPECT_TRUE(call("close_backup_import", {{"import_id", second["import_id"]}}).ok);
    EXPECT_FALSE(call("run_backup_import", {{"import_id", second["import_id"]}}).ok);
}

// Export, import into an empty folder, export again: the same file but for
// the export's time, every record with every member the backup holds (ids,
// times, links between records, done and archived actions, archived
// events, rung reminders, colours, an older version's last-contact date).
TEST_F(BackupImport, ExportImportExportGivesTheSameFile) {
    auto ok_fn = [this](const std::string& n, const OJson& a) { return ok(n, a); };
    make_people(ok_fn, *app_.database);
    const std::string first = export_text();

    TearDown();
    SetUp();
    OJson outcome = run(open(first));
    EXPECT_EQ(outcome["failed"], 0);
    EXPECT_EQ(outcome["linked"], 0);
    const std::string second = export_text();

    // Record by record first, for a readable account of what differs.
    OJson a = OJson::parse(first), b = OJson::parse(second);
    for (const char* list : {"contacts", "tags", "events", "interactions", "actions", "reminders", "projects",
                             "project_members", "event_participants", "notes"}) {
        SCOPED_TRACE(list);
        ASSERT_EQ(a[list].size(), b[list].size());
        for (size_t i = 0; i < a[list].size(); ++i)
            if (a[list][i] != b[list][i]) {
                ADD_FAILURE() << "record " << i << "\n was " << a[list][i].dump() << "\n now " << b[list][i].dump();
                break;
            }
    }
    EXPECT_EQ(a["settings"], b["settings"]);
    EXPECT_EQ(second, first);
    // What the data held, so that the comparison compares something.
    auto with = [&](const char* list, const char* key) {
        return std::count_if(a[list].begin(), a[list].end(),
                             [&](const OJson& r) { return r.contains(key) && !r[key].is_null() && r[key] != false; });
    };
    EXPECT_EQ(with("actions", "completed_at"), 2);
    EXPECT_EQ(with("actions", "archived_at"), 1);
    EXPECT_EQ(with("events", "archived_at"), 2);
    EXPECT_EQ(with("interactions", "event_id"), 2);
    EXPECT_EQ(with("interactions", "action_id"), 1);
    EXPECT_GE(with("reminders", "dispatched"), 1);
    EXPECT_GE(with("tags", "color"), 1);
    EXPECT_EQ(a["projects"].size(), 2u);
    EXPECT_EQ(a["project_members"].size(), 3u);
    EXPECT_EQ(a["event_participants"].size(), 3u);
    EXPECT_EQ(a["notes"].size(), 2u);
    EXPECT_EQ(with("actions", "project_id"), 1);
    EXPECT_EQ(with("events", "project_id"), 1);
    EXPECT_EQ(with("notes", "entity_links"), 2);
    EXPECT_EQ(a["notes"][0]["entity_links"].size() + a["notes"][1]["entity_links"].size(), 4u);
}

// A backup of the same people kept under other ids (another machine's
// records): a contact whose e-mail is here already is not made again, and
// the records of the file that belong to it go to the contact that is here.
TEST_F(BackupImport, ContactsHereWithTheSameEmailTakeTheFilesRecords) {
    const std::string file = R"({"exportedAt":"2026-12-01T00:00:00.000Z","tags":[],
        "contacts":[{"id":"c1","nickname":"甲","email":"jia@example.com"},{"id":"c2","nickname":"乙"}],
        "events":[{"id":"e1","title":"见面","type":"meeting","start_at":"2027-01-01T00:00:00.000Z","contact_id":"c1","contact_nickname":"甲"}],
        "interactions":[{"id":"i1","summary":"聊","occurred_at":"2026-01-01T00:00:00.000Z","contact_id":"c1","contact_nickname":"甲"}],
        "actions":[{"id":"a1","title":"回信","contact_id":"c1","contact_nickname":"甲"}],
        "reminders":[]})";
    OJson first = run(open(file));
    EXPECT_EQ(first["failed"], 0);
    EXPECT_EQ(first["linked"], 0);
    std::string elsewhere = file;
    for (const char* id : {"\"c1\"", "\"c2\"", "\"e1\"", "\"i1\"", "\"a1\""})
        for (size_t at = elsewhere.find(id); at != std::string::npos; at = elsewhere.find(id, at))
            elsewhere.replace(at, 1, "\"x-");
    OJson second = run(open(elsewhere));
    EXPECT_EQ(second["failed"], 0);
    EXPECT_EQ(second["linked"], 1);

    const std::string jia = contact_named("甲")["id"];
    EXPECT_EQ(jia, "c1");
    auto interactions = rows("list_interactions", {{"limit", 100}});
    ASSERT_EQ(interactions.size(), 2u);
    for (auto& i : interactions) EXPECT_EQ(i["contact_id"], jia);
    auto events = rows("list_events", {{"limit", 100}, {"archived", "all"}});
    ASSERT_EQ(events.size(), 2u);
    for (auto& e : events) EXPECT_EQ(e["contact_id"], jia);
    auto actions = rows("list_actions");
    ASSERT_EQ(actions.size(), 2u);
    for (auto& a : actions) EXPECT_EQ(a["contact_id"], jia);
}

// An import cut short (the kill is in backup_test.cpp): the next start
// says how far it came, announcing it once; a later import's own record
// takes its place.
TEST_F(BackupImport, TheStartAfterACutShortImportSaysSoOnce) {
    EXPECT_TRUE(ok("backup_import_notice", {{"user_id", kUser}}).is_null());
    TearDown();
    SetUp();
    ok("upsert_setting",
       {{"user_id", kUser},
        {"key", "backup_last_import"},
        {"value",
         R"({"exportedAt":"2026-12-01T00:00:00.000Z","importedAt":"2026-12-14T01:02:03.000Z","done":200,"total":454})"}});
    OJson notice = ok("backup_import_notice", {{"user_id", kUser}});
    EXPECT_EQ(notice,
              (OJson{{"done", 200}, {"total", 454}, {"imported_at", "2026-12-14T01:02:03.000Z"}, {"announce", true}}));
    notice = ok("backup_import_notice", {{"user_id", kUser}});
    EXPECT_EQ(notice["announce"], false);
    EXPECT_EQ(notice["done"], 200);

    // The next start: still cut short, no longer announced.
    const fs::path db_path = dir_ / "dev.db";
    app_.database.reset();
    auto reopened = db::Database::open_at(db_path.string());
    ASSERT_TRUE(reopened.ok());
    app_.database = *reopened;
    notice = ok("backup_import_notice", {{"user_id", kUser}});
    EXPECT_EQ(notice["done"], 200);
    EXPECT_EQ(notice["announce"], false);

    run(open(R"({"tags":[{"name":"新"}],"contacts":[],"events":[],"interactions":[],"actions":[],"reminders":[]})"));
    EXPECT_TRUE(ok("backup_import_notice", {{"user_id", kUser}}).is_null());
}

// Inside the program the file comes from the open dialog: the backend reads
// it from the path the page hands over, measuring it first (a file past the
// bound is refused in words before a byte of it is read), and says how far
// its reading came in megabytes.
TEST_F(BackupImport, AFileChosenInTheOpenDialogIsReadFromItsPath) {
    dialogs_->open_answer = std::optional<std::string>((dir_ / "b.json").string());
    EXPECT_EQ(ok("choose_backup_file", OJson::object()), (dir_ / "b.json").string());
    ASSERT_EQ(dialogs_->open_filters.size(), 1u);
    EXPECT_EQ(dialogs_->open_filters[0].extensions, std::vector<std::string>{"json"});
    dialogs_->open_answer = std::optional<std::string>();
    EXPECT_TRUE(ok("choose_backup_file", OJson::object()).is_null());

    // A file of 3 MB: its records, and its reading said in megabytes.
    std::string file = R"({"exportedAt":"2026-12-01T00:00:00.000Z","tags":[{"name":"大"}],"contacts":[],"events":[],)"
                       R"("interactions":[],"actions":[],"reminders":[],"notes":[{"id":"n1","title":"长","body":")" +
                       std::string(3u << 20, 'x') + R"("}]})";
    const fs::path path = dir_ / "b.json";
    { std::ofstream(path, std::ios::binary) << file; }
    OJson opened = ok("open_backup_file", {{"user_id", kUser}, {"path", path.string()}});
    EXPECT_EQ(opened["counts"]["tags"], 1);
    EXPECT_EQ(opened["counts"]["notes"], 1);
    EXPECT_EQ(opened["exported_at"], "2026-12-01T00:00:00.000Z");
    std::vector<OJson> reading;
    for (auto& [name, payload] : events_->seen) reading.push_back(payload);
    ASSERT_GE(reading.size(), 2u);
    EXPECT_EQ(reading.front(), (OJson{{"name", "读取文件"}, {"done", 0}, {"total", 4}, {"unit", "MB"}}));
    EXPECT_EQ(reading.back(), (OJson{{"name", "解析文件"}, {"done", 4}, {"total", 4}, {"unit", "MB"}}));
    EXPECT_EQ(run(opened)["failed"], 0);
    EXPECT_EQ(ok("get_note", {{"input", {{"user_id", kUser}, {"id", "n1"}}}})["body"].get<std::string>().size(),
              3u << 20);

    // A file past the bound (sparse: it takes no room) is refused before it is read.
    const fs::path huge = dir_ / "huge.json";
    { std::ofstream(huge, std::ios::binary) << "{"; }
    fs::resize_file(huge, backup::kMaxBackupBytes + 1);
    auto refused = call("open_backup_file", {{"user_id", kUser}, {"path", huge.string()}});
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "文件过大（超过 1 GB），无法作为备份导入。");
    // What cannot be read says why in words.
    const struct {
        fs::path path;
        const char* said;
    } unreadable[] = {{dir_ / "none.json", "无法读取文件：文件不存在"}, {dir_, "无法读取文件：这是一个文件夹"}};
    for (const auto& c : unreadable) {
        auto out = call("open_backup_file", {{"user_id", kUser}, {"path", c.path.string()}});
        ASSERT_FALSE(out.ok) << c.path;
        EXPECT_EQ(out.error, c.said);
    }
}

// A backup's time is read as a time: anything else (a 1 MB text, a word)
// imports as a file without one, and never reaches the import's record,
// which is synced to every device.
TEST_F(BackupImport, AnExportTimeThatIsNoTimeIsLeftOut) {
    const std::string lists =
        R"("tags":[{"name":"t"}],"contacts":[],"events":[],"interactions":[],"actions":[],"reminders":[])";
    for (const std::string& at :
         {std::string(1u << 20, '9'), std::string("昨天"), std::string("2026-13-01T00:00:00Z")}) {
        OJson opened = open("{\"exportedAt\":" + OJson(at).dump() + "," + lists + "}");
        EXPECT_TRUE(opened["exported_at"].is_null()) << at.substr(0, 20);
        run(opened);
        const std::string mark = setting("backup_last_import");
        EXPECT_LT(mark.size(), 200u) << mark.substr(0, 200);
        EXPECT_TRUE(OJson::parse(mark)["exportedAt"].is_null());
    }
}

TEST_F(BackupImport, FilesThatAreNoBackup) {
    EXPECT_EQ(open(R"({"contacts":[],"tags":[],"events":[],"interactions":[],"actions":[]})"),
              (OJson{{"bad_file", true}}));
    EXPECT_EQ(open(R"({"contacts":[],"tags":[],"events":[],"interactions":[],"actions":[],"reminders":{}})"),
              (OJson{{"bad_file", true}}));
    EXPECT_EQ(open("[]"), (OJson{{"bad_file", true}}));
    auto broken = call("open_backup_import", {{"user_id", kUser}, {"content", "{\"contacts\": ["}});
    EXPECT_FALSE(broken.ok);
    EXPECT_FALSE(broken.error.empty());
}

// A project's members have no ids of their own, so none is looked up; a
// member that carries one all the same imports as one without.
TEST_F(BackupImport, AMemberCarryingAnIdImportsAsOneWithout) {
    const std::string file = R"({"tags":[],"contacts":[{"id":"c1","nickname":"甲"}],
      "projects":[{"id":"p1","title":"项目","template":"sales"}],
      "project_members":[{"id":"m-1","project_id":"p1","contact_id":"c1"}],
      "events":[],"interactions":[],"actions":[],"reminders":[]})";
    OJson outcome = run(open(file));
    EXPECT_EQ(outcome["failed"], 0) << outcome.dump();
    OJson members = ok("list_project_contacts", {{"project_id", "p1"}});
    ASSERT_EQ(members.size(), 1u) << members.dump();
    EXPECT_EQ(members[0]["contact"]["id"], "c1");
}

}  // namespace

namespace {

using BackupRestore = BackupImport;

// A backup imported into the folder it came from: a record whose id is
// here is the same record (left alone when equal, the newer kept when
// not), a deleted one comes back, and no list grows.  Importing the file a
// second time changes nothing.
TEST_F(BackupRestore, IntoTheFolderItCameFromNothingDoubles) {
    auto ok_fn = [this](const std::string& n, const OJson& a) { return ok(n, a); };
    make_people(ok_fn, *app_.database);
    OJson file = OJson::parse(export_text());
    const auto before = list_sizes(file.dump());
    ASSERT_GE(before.at("contacts"), 200u);

    // After the backup: a contact without e-mail deleted, another renamed
    // here; in the file a third renamed later than the folder's change.
    const OJson gone = file["contacts"][3], renamed_here = file["contacts"][4];
    OJson& newer_in_file = file["contacts"][5];
    ASSERT_TRUE(gone["email"].is_null());
    ok("delete_contact", {{"id", gone["id"]}});
    ok("update_contact", {{"input", {{"id", renamed_here["id"]}, {"nickname", "这里改过"}}}});
    newer_in_file["nickname"] = "文件里更新";
    newer_in_file["updated_at"] = "2099-01-01T00:00:00.000Z";

    OJson outcome = run(open(file.dump()));
    EXPECT_EQ(outcome["failed"], 0) << outcome.dump();
    // The deleted contact brought back, the file's newer version taken.
    EXPECT_EQ(outcome["updated"], 2) << outcome.dump();
    EXPECT_EQ(list_sizes(export_text()), before);
    EXPECT_TRUE(contact_named(gone["nickname"]).is_object());
    EXPECT_EQ(contact_named("这里改过")["id"], renamed_here["id"]);
    EXPECT_EQ(contact_named("文件里更新")["id"], newer_in_file["id"]);

    OJson again = run(open(file.dump()));
    EXPECT_EQ(again["failed"], 0);
    EXPECT_EQ(again["updated"], 0);
    EXPECT_EQ(again["unchanged"], again["total"]) << again.dump();
    EXPECT_EQ(list_sizes(export_text()), before);
}

// A tag the file's newer copy of a contact no longer has is taken off as
// a save takes it off: kept as a removal, which the sync carries, and left
// out of the next backup.
TEST_F(BackupRestore, ATagTheFileTakesOffIsKeptAsARemoval) {
    const std::string id =
        ok("create_contact", {{"input",
                               {{"user_id", kUser},
                                {"nickname", "两签"},
                                {"tag_ids", OJson::array({"tag-seed-friend", "tag-seed-family"})}}}})["id"];
    OJson file = OJson::parse(export_text());
    for (auto& c : file["contacts"]) {
        if (c["id"] != id) continue;
        OJson kept = OJson::array();
        for (auto& t : c["tags"])
            if (t["id"] == "tag-seed-friend") kept.push_back(t);
        c["tags"] = kept;
        c["updated_at"] = "2099-01-01T00:00:00.000Z";
    }
    OJson outcome = run(open(file.dump()));
    EXPECT_EQ(outcome["updated"], 1) << outcome.dump();
    auto locked = app_.database->lock();
    EXPECT_EQ(*locked.conn().query_int("SELECT COUNT(*) FROM ContactTag WHERE contact_id = ?1 AND tag_id = "
                                       "'tag-seed-family' AND deleted_at IS NOT NULL",
                                       {id}),
              1);
    EXPECT_EQ(
        *locked.conn().query_int("SELECT COUNT(*) FROM ContactTag WHERE contact_id = ?1 AND deleted_at IS NULL", {id}),
        1);
}

// A starter tag renamed before the backup is that tag after a restore
// into a new folder, not a second tag beside it.
TEST_F(BackupRestore, ARenamedStarterTagIsTheSameTag) {
    ok("update_tag", {{"input", {{"id", "tag-seed-friend"}, {"name", "好友"}}}});
    const std::string first = export_text();
    TearDown();
    SetUp();
    OJson outcome = run(open(first));
    EXPECT_EQ(outcome["failed"], 0) << outcome.dump();
    std::map<std::string, std::string> tags;
    for (auto& t : rows("list_tags")) tags[t["name"]] = t["id"];
    EXPECT_EQ(tags.count("朋友"), 0u);
    EXPECT_EQ(tags["好友"], "tag-seed-friend");
    EXPECT_EQ(export_text(), first);
}

// A record with a value of the wrong kind, or nested deeper than the
// bound, is refused whole with its reason and counted as failed, never
// stored changed; records left out on purpose are named by their list.
TEST_F(BackupRestore, ARecordIsRefusedAsItsCommandWouldRefuseIt) {
    const std::string deep = std::string(70, '[') + std::string(70, ']');
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    };
    const std::string empty = R"("tags":[],"contacts":[],"events":[],"interactions":[],"actions":[],"reminders":[])";
    const std::vector<Case> cases = {
        {"an object where a nickname goes",
         R"({"tags":[],"contacts":[{"nickname":{"a":1}}],"events":[],"interactions":[],"actions":[],"reminders":[]})",
         "类型不符：收到对象"},
        {"a word where a priority number goes",
         R"({"tags":[],"contacts":[],"events":[],"interactions":[],"actions":[{"title":"回信","priority":"high"}],"reminders":[]})",
         "类型不符：收到文字"},
        {"a text where a lead in minutes goes",
         R"({"tags":[],"contacts":[],"events":[{"title":"会","type":"meeting","start_at":"2099-01-01T00:00:00.000Z","reminder_lead_minutes":"15"}],"interactions":[],"actions":[],"reminders":[]})",
         "类型不符：收到文字"},
        {"a setting nested deeper than the bound", "{" + empty + R"(,"settings":{"deep":)" + deep + "}}",
         "嵌套超过 64 层"},
        {"a record nested deeper than the bound",
         R"({"tags":[],"contacts":[{"nickname":"甲","x":)" + deep +
             R"(}],"events":[],"interactions":[],"actions":[],"reminders":[]})",
         "嵌套超过 64 层"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const auto before = list_sizes(export_text());
        OJson opened = open(c.file);
        ASSERT_TRUE(opened.contains("import_id")) << opened.dump();
        OJson outcome = run(opened);
        EXPECT_EQ(outcome["failed"], 1) << outcome.dump();
        EXPECT_EQ(outcome["skipped"], 0) << outcome.dump();
        ASSERT_EQ(outcome["failures"].size(), 1u) << outcome.dump();
        EXPECT_NE(outcome["failures"][0]["reason"].get<std::string>().find(c.reason), std::string::npos)
            << outcome.dump();
        EXPECT_EQ(list_sizes(export_text()), before);
        EXPECT_EQ(setting("deep"), "");
    }

    // Left out on purpose: the backend's own keep-in-touch reminder, named as a reminder.
    OJson outcome = run(open(
        R"({"tags":[],"contacts":[],"events":[],"interactions":[],"actions":[],"reminders":[{"id":"kit-c1","trigger_at":"2030-01-01T00:00:00Z"}]})"));
    EXPECT_EQ(outcome["skipped"], 1);
    EXPECT_EQ(outcome["skipped_by_list"], (OJson{{"reminders", 1}}));
}

}  // namespace
