// A backup holds everything the user has: a folder filled through the
// commands with every kind of record and every field they set is exported,
// imported into an empty folder, into itself and again, and every table of
// the user's data is compared column by column.
#include <gtest/gtest.h>

#include <set>

#include "business/keep_in_touch.hpp"
#include "commands/backup_fixture.hpp"
#include "support/schema_snapshot.hpp"

using jsonutil::OJson;
using namespace backuptest;
using BackupRestore = BackupImport;

namespace {

// A table of the user's data: how a row is told apart, which rows count
// (links and records taken off or deleted are the sync's business) and the
// columns that are the program's own bookkeeping, with why.
struct UserTable {
    const char* label;
    const char* name;
    const char* key;  // an SQL expression
    const char* live;
    std::set<std::string> bookkeeping;
};

const std::vector<UserTable>& user_tables() {
    static const std::vector<UserTable> tables = {
        {"Contact", "Contact", "id", "deleted_at IS NULL", {}},
        // A tag's change time is the sync's: its record in a file is the page's, without it.
        {"Tag", "Tag", "id", "deleted_at IS NULL", {"updated_at"}},
        // When a tag was put on: the sync weighs it against a removal.
        {"ContactTag", "ContactTag", "contact_id || '/' || tag_id", "deleted_at IS NULL", {"added_at"}},
        {"Event", "Event", "id", "deleted_at IS NULL", {}},
        // When a role was set: the sync weighs it against another device's role.
        {"EntityLink", "EntityLink", "id", "deleted_at IS NULL", {"role_at"}},
        {"Interaction", "Interaction", "id", "deleted_at IS NULL", {}},
        {"Action", "Action", "id", "deleted_at IS NULL", {}},
        {"Reminder", "Reminder", "id", "deleted_at IS NULL AND id NOT LIKE 'kit-%'", {}},
        // The keep-in-touch plan each folder makes for itself, when it plans it.
        {"Reminder kit-", "Reminder", "id", "deleted_at IS NULL AND id LIKE 'kit-%'", {"created_at", "updated_at"}},
        {"Project", "Project", "id", "deleted_at IS NULL", {}},
        {"ProjectContact", "ProjectContact", "project_id || '/' || contact_id", "deleted_at IS NULL", {"role_at"}},
        {"Note", "Note", "id", "deleted_at IS NULL", {}},
        // When a link was made: the sync's, as a tag's.
        {"NoteEntity", "NoteEntity", "id", "deleted_at IS NULL", {"created_at"}},
        // A setting is its key and value; its row id and write time are the row's own.
        {"Setting", "Setting", "key", "key <> 'backup_last_import' AND deleted_at IS NULL", {"id", "updated_at"}},
        {"Media", "Media", "id", "deleted_at IS NULL", {}},
    };
    return tables;
}

// The tables with a user_id that hold no data of the user's own making.
const std::set<std::string>& not_user_data() {
    static const std::set<std::string> tables = {
        "Account",          "Session", "PushSubscription", "RefreshToken",  // the cloud account's sign-in
        "EventParticipant",  // an older layout's table: participants are links (EntityLink)
    };
    return tables;
}

using Rows = std::map<std::string, std::map<std::string, std::string>>;
using Snapshot = std::map<std::string, Rows>;

Snapshot snapshot(db::Connection& c) {
    Snapshot out;
    for (const auto& t : user_tables()) {
        auto st = c.prepare(std::string("SELECT ") + t.key + " AS row_key, * FROM \"" + t.name +
                            "\" WHERE user_id = ?1 AND " + t.live);
        EXPECT_TRUE(st.ok()) << t.label;
        if (!st) continue;
        EXPECT_TRUE(st->bind_all({kUser}).ok());
        auto& rows = out[t.label];
        for (;;) {
            auto more = st->step();
            EXPECT_TRUE(more.ok()) << t.label;
            if (!more || !*more) break;
            auto& row = rows[st->text_at(0).value_or("?")];
            for (int i = 1; i < st->column_count(); ++i) {
                const std::string col = st->column_name(i);
                if (!t.bookkeeping.count(col)) row[col] = st->text_at(i).value_or("NULL");
            }
        }
    }
    return out;
}

// Every difference of `got` from `want`, one line each: "Table key: missing",
// "Table key: extra", "Table key.column: was … now …".
std::vector<std::string> differences(const Snapshot& want, const Snapshot& got) {
    std::vector<std::string> out;
    for (const auto& [table, rows] : want) {
        const Rows& other = got.at(table);
        for (const auto& [key, row] : rows) {
            auto it = other.find(key);
            if (it == other.end()) {
                out.push_back(table + " " + key + ": missing");
                continue;
            }
            for (const auto& [col, value] : row)
                if (it->second.at(col) != value)
                    out.push_back(table + " " + key + "." + col + ": was " + value + " now " + it->second.at(col));
        }
        for (const auto& [key, row] : other)
            if (!rows.count(key)) out.push_back(table + " " + key + ": extra");
    }
    return out;
}

std::string lines(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& l : v) s += "\n  " + l;
    return s;
}

class BackupRoundTrip : public BackupImport {
protected:
    std::string make(const char* command, const OJson& input) {
        return ok(command, {{"input", input}})["id"].get<std::string>();
    }
    Snapshot snap() {
        auto locked = app_.database->lock();
        return snapshot(locked.conn());
    }
    void sql(const std::string& text, std::initializer_list<db::Value> values = {}) {
        auto locked = app_.database->lock();
        auto r = locked.conn().execute(text, values);
        ASSERT_TRUE(r.ok()) << text << ": " << r.error().to_text();
    }

    // Every kind of record with every field its commands set: long Chinese
    // and emoji texts, times with offsets, tags put on and taken off,
    // members, participants and note links added and removed, done,
    // archived, dismissed and rung records, keep-in-touch plans, settings.
    void fill() {
        const std::string long_text = [] {
            std::string s;
            for (int i = 0; i < 400; ++i) s += "长文本😀第" + std::to_string(i) + "段，含「引号」与\"双引号\"\n";
            return s;
        }();
        std::vector<std::string> tags;
        for (const char* name : {"老友😀", "客户", "投资人"})
            tags.push_back(make("create_tag", {{"user_id", kUser}, {"name", name}}));
        ok("update_tag", {{"input", {{"id", tags[2]}, {"name", "投资人（已改名）"}}}});
        const std::string gone_tag = make("create_tag", {{"user_id", kUser}, {"name", "要删的标签"}});

        std::vector<std::string> c;
        c.push_back(make("create_contact", {{"user_id", kUser},
                                            {"nickname", "全字段😀"},
                                            {"name", "张三"},
                                            {"company", "远山科技"},
                                            {"title", "总监"},
                                            {"address", long_text.substr(0, 600)},
                                            {"email", "zhang@example.com"},
                                            {"phone", "+86 138 0000 0000"},
                                            {"wechat", "zhang_san"},
                                            {"importance", "high"},
                                            {"keep_in_touch_cadence_days", 14},
                                            {"tag_ids", {tags[0], tags[1], gone_tag}}}));
        c.push_back(make("create_contact", {{"user_id", kUser},
                                            {"nickname", "李四"},
                                            {"importance", "medium"},
                                            {"tag_ids", {tags[0], tags[2], "tag-seed-friend"}}}));
        for (int i = 0; i < 4; ++i)
            c.push_back(make("create_contact", {{"user_id", kUser}, {"nickname", "人" + std::to_string(i)}}));
        // A tag taken off, a tag deleted, a contact deleted.
        ok("update_contact", {{"input", {{"id", c[1]}, {"tag_ids", {tags[0], "tag-seed-friend"}}}}});
        ok("delete_tag", {{"id", gone_tag}});
        ok("delete_contact", {{"id", c[5]}});

        std::vector<std::string> p;
        p.push_back(make("create_project", {{"user_id", kUser},
                                            {"title", "新产品发布🚀"},
                                            {"template", "product_dev"},
                                            {"start_at", "2026-11-01T09:00:00+08:00"},
                                            {"due_at", "2027-03-01T00:00:00.000Z"}}));
        p.push_back(make("create_project", {{"user_id", kUser}, {"title", "年度合同"}, {"template", "sales"}}));
        ok("update_project", {{"input", {{"id", p[0]}, {"stage", "开发"}}}});
        ok("update_project", {{"input", {{"id", p[1]}, {"stage", "中标"}}}});
        for (int i = 0; i < 3; ++i)
            ok("add_project_contact",
               {{"input", {{"project_id", p[0]}, {"contact_id", c[i]}, {"role", i ? OJson("顾问") : OJson(nullptr)}}}});
        ok("remove_project_contact", {{"project_id", p[0]}, {"contact_id", c[2]}});

        std::vector<std::string> e;
        e.push_back(make("create_event", {{"user_id", kUser},
                                          {"title", "路演😀"},
                                          {"type", "meeting"},
                                          {"start_at", "2099-05-01T10:00:00+08:00"},
                                          {"end_at", "2099-05-01T12:00:00+08:00"},
                                          {"location", "上海·静安"},
                                          {"reminder_lead_minutes", 30},
                                          {"project_id", p[0]},
                                          {"participant_contact_ids", {c[0], c[1], c[2], c[3]}}}));
        ok("set_event_participant_role",
           {{"event_id", e[0]}, {"contact_id", c[1]}, {"role", "organizer"}, {"user_id", kUser}});
        ok("remove_event_participant", {{"event_id", e[0]}, {"contact_id", c[3]}, {"user_id", kUser}});
        e.push_back(make("create_event", {{"user_id", kUser},
                                          {"title", "去年的饭局"},
                                          {"type", "meal"},
                                          {"start_at", "2025-01-01T12:00:00.000Z"},
                                          {"reminder_lead_minutes", 60},
                                          {"contact_id", c[0]}}));
        e.push_back(make("create_event", {{"user_id", kUser},
                                          {"title", "将来的电话"},
                                          {"type", "call"},
                                          {"start_at", "2099-06-01T01:00:00.000Z"},
                                          {"reminder_lead_minutes", 15},
                                          {"contact_id", c[1]}}));
        ok("update_event", {{"input", {{"id", e[1]}, {"archived_at", "2026-01-02T00:00:00.000Z"}}}});

        std::vector<std::string> a;
        a.push_back(make("create_action", {{"user_id", kUser},
                                           {"title", "准备材料📎"},
                                           {"status", "todo"},
                                           {"priority", 2},
                                           {"category", "工作"},
                                           {"due_at", "2099-04-01T18:00:00+08:00"},
                                           {"contact_id", c[0]},
                                           {"project_id", p[0]}}));
        a.push_back(make("create_action", {{"user_id", kUser}, {"title", "已完成的事"}, {"contact_id", c[1]}}));
        ok("update_action", {{"input", {{"id", a[1]}, {"status", "done"}}}});
        a.push_back(make("create_action", {{"user_id", kUser}, {"title", "归档的事"}}));
        ok("update_action",
           {{"input", {{"id", a[2]}, {"status", "done"}, {"archived_at", "2026-02-01T00:00:00.000Z"}}}});

        make("create_interaction", {{"user_id", kUser},
                                    {"contact_id", c[0]},
                                    {"event_id", e[1]},
                                    {"action_id", a[1]},
                                    {"occurred_at", "2026-03-01T20:00:00+08:00"},
                                    {"channel", "wechat"},
                                    {"summary", long_text}});
        make("create_interaction", {{"user_id", kUser},
                                    {"contact_id", c[1]},
                                    {"occurred_at", "2026-04-01T00:00:00.000Z"},
                                    {"summary", "电话"}});
        const std::string gone_interaction = make("create_interaction", {{"user_id", kUser},
                                                                         {"contact_id", c[1]},
                                                                         {"occurred_at", "2026-04-02T00:00:00.000Z"},
                                                                         {"summary", "删了"}});
        ok("delete_interaction", {{"id", gone_interaction}});

        std::vector<std::string> r;
        for (int i = 0; i < 4; ++i)
            r.push_back(
                make("create_reminder", {{"user_id", kUser},
                                         {"contact_id", c[i]},
                                         {"trigger_at", "2099-02-0" + std::to_string(1 + i) + "T00:00:00+08:00"},
                                         {"kind", i % 2 ? "cadence" : "time"}}));
        ok("dismiss_reminder", {{"id", r[0]}});
        ok("update_reminder", {{"input", {{"id", r[1]}, {"dispatched", true}}}});
        ok("delete_reminder", {{"id", r[2]}});
        // The future event's lead-time reminder dismissed by the user.
        ok("dismiss_reminder", {{"id", "auto-rem-" + e[2]}});

        const std::string n0 = make("create_note", {{"user_id", kUser},
                                                    {"title", "会议纪要😀"},
                                                    {"body", long_text},
                                                    {"entity_links",
                                                     {{{"entity_type", "contact"}, {"entity_id", c[0]}},
                                                      {{"entity_type", "contact"}, {"entity_id", c[1]}},
                                                      {{"entity_type", "project"}, {"entity_id", p[0]}},
                                                      {{"entity_type", "event"}, {"entity_id", e[0]}},
                                                      {{"entity_type", "action"}, {"entity_id", a[0]}}}}});
        ok("update_note", {{"input",
                            {{"user_id", kUser},
                             {"id", n0},
                             {"entity_links",
                              {{{"entity_type", "contact"}, {"entity_id", c[0]}},
                               {{"entity_type", "project"}, {"entity_id", p[0]}},
                               {{"entity_type", "event"}, {"entity_id", e[0]}},
                               {{"entity_type", "action"}, {"entity_id", a[0]}}}}}}});
        make("create_note", {{"user_id", kUser}, {"title", "随手记"}, {"body", ""}});

        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"reminder_sound", "bell"}, {"theme", "{\"dark\":true}"}, {"称呼", "老张😀"}})
            ok("upsert_setting", {{"user_id", kUser}, {"key", key}, {"value", value}});
        {
            auto locked = app_.database->lock();
            ASSERT_TRUE(business::keep_in_touch::schedule_all(locked.conn()).ok());
        }
    }
};

// Export, import into an empty folder: every table of the user's data the
// same, column by column.  Then the same file again into that folder, and
// the file into the folder it came from: nothing doubles, nothing changes.
TEST_F(BackupRoundTrip, EveryTableAndColumnComesBack) {
    // Every table with a user's rows is compared here or named as not the user's data.
    {
        auto locked = app_.database->lock();
        std::set<std::string> named = not_user_data();
        for (const auto& t : user_tables()) named.insert(t.name);
        for (const auto& table : testsupport::rows_of(
                 locked.conn(),
                 "SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND m.name NOT LIKE 'perf\\_%' ESCAPE "
                 "'\\' AND EXISTS (SELECT 1 FROM pragma_table_info(m.name) WHERE name = 'user_id')"))
            EXPECT_TRUE(named.count(table)) << table << " holds rows of a user: compare it or say why not";
    }
    fill();
    const Snapshot source = snap();
    for (const char* table :
         {"Contact", "Tag", "ContactTag", "Event", "EntityLink", "Interaction", "Action", "Reminder", "Reminder kit-",
          "Project", "ProjectContact", "Note", "NoteEntity", "Setting"})
        EXPECT_FALSE(source.at(table).empty()) << table << " holds nothing to compare";
    const std::string file = export_text();

    SCOPED_TRACE("into an empty folder");
    TearDown();
    SetUp();
    OJson outcome = run(open(file));
    EXPECT_EQ(outcome["failed"], 0) << outcome.dump();
    const Snapshot restored = snap();
    EXPECT_EQ(lines(differences(source, restored)), "");

    OJson again = run(open(file));
    EXPECT_EQ(again["failed"], 0) << again.dump();
    EXPECT_EQ(again["updated"], 0) << again.dump();
    EXPECT_EQ(lines(differences(restored, snap())), "") << "the same file imported twice";
    EXPECT_TRUE(export_text() == file) << "export, import, export gives another file";
}

// The file imported into the folder it came from after the user went on:
// what was changed, taken off or removed since the export stays as the
// user left it; nothing of the file is made twice.
TEST_F(BackupRoundTrip, IntoTheFolderItCameFromTheLaterEditsHold) {
    fill();
    const std::string file = export_text();
    const OJson f = OJson::parse(file);
    const OJson& full = f["contacts"].back();  // the first made, "全字段😀"
    ASSERT_EQ(full["nickname"], "全字段😀");
    const OJson& member = f["project_members"][1];
    const OJson& participant = f["event_participants"][0];
    const OJson& note = f["notes"][0];
    ASSERT_EQ(note["entity_links"].size(), 4u);

    ok("update_contact", {{"input", {{"id", full["id"]}, {"company", "后来的公司"}, {"tag_ids", OJson::array()}}}});
    ok("update_event", {{"input", {{"id", f["events"][0]["id"]}, {"title", "后来的标题"}}}});
    ok("update_action", {{"input", {{"id", f["actions"][0]["id"]}, {"priority", 0}}}});
    ok("update_project", {{"input", {{"id", f["projects"][0]["id"]}, {"title", "后来的项目"}}}});
    ok("update_note", {{"input",
                        {{"user_id", kUser},
                         {"id", note["id"]},
                         {"body", "后来的正文"},
                         {"entity_links", {note["entity_links"][0]}}}}});
    ok("update_interaction", {{"input", {{"id", f["interactions"][0]["id"]}, {"summary", "后来的摘要"}}}});
    ok("remove_project_contact", {{"project_id", member["project_id"]}, {"contact_id", member["contact_id"]}});
    ok("remove_event_participant",
       {{"event_id", participant["from_id"]}, {"contact_id", participant["to_id"]}, {"user_id", kUser}});
    ok("upsert_setting", {{"user_id", kUser}, {"key", "reminder_sound"}, {"value", "chime"}});
    const Snapshot before = snap();

    OJson outcome = run(open(file));
    EXPECT_EQ(outcome["failed"], 0) << outcome.dump();
    EXPECT_EQ(lines(differences(before, snap())), "");
    OJson again = run(open(file));
    EXPECT_EQ(again["failed"], 0) << again.dump();
    EXPECT_EQ(lines(differences(before, snap())), "") << "the same file imported twice";
}

}  // namespace

namespace {

// What a file brings beyond the commands' own inputs is bounded as they
// are: a record past a bound is refused with its reason, the others come.
TEST_F(BackupRestore, MembersBeyondTheCommandsInputsAreBounded) {
    struct Case {
        const char* name;
        const char* list;
        OJson record;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a note's source path past a path's length",
         "notes",
         {{"id", "n1"}, {"title", "笔记"}, {"body", ""}, {"imported_from", "/" + std::string(4096, 'p')}},
         "4096"},
        {"an event's lead past any time",
         "events",
         {{"title", "会"},
          {"type", "meeting"},
          {"start_at", "2099-01-01T00:00:00Z"},
          {"reminder_lead_minutes", 9'000'000'000'000'000'000LL}},
         "提醒提前时间超出范围"},
        {"a participant's label past its bound",
         "event_participants",
         {{"from_type", "event"},
          {"from_id", "e1"},
          {"to_type", "contact"},
          {"to_id", "c1"},
          {"relation_type", "participated"},
          {"role", "participant"},
          {"label", std::string(201, 'l')}},
         "200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        OJson file = {
            {"tags", OJson::array()},
            {"contacts", {{{"id", "c1"}, {"nickname", "甲"}}}},
            {"events", {{{"id", "e1"}, {"title", "见面"}, {"type", "meeting"}, {"start_at", "2099-01-01T00:00:00Z"}}}},
            {"interactions", OJson::array()},
            {"actions", OJson::array()},
            {"reminders", OJson::array()}};
        file[c.list].push_back(c.record);
        OJson outcome = run(open(file.dump()));
        EXPECT_EQ(outcome["failed"], 1) << outcome.dump();
        if (outcome["failures"].size() != 1u) continue;
        EXPECT_NE(outcome["failures"][0]["reason"].get<std::string>().find(c.reason), std::string::npos)
            << outcome.dump();
    }
    // A setting's name and value past their bounds; the others are set.
    TearDown();
    SetUp();
    OJson file = {{"tags", OJson::array()},
                  {"contacts", OJson::array()},
                  {"events", OJson::array()},
                  {"interactions", OJson::array()},
                  {"actions", OJson::array()},
                  {"reminders", OJson::array()},
                  {"settings",
                   {{std::string(201, 'k'), "v"}, {"long", std::string(5'000'001, 'v')}, {"reminder_sound", "bell"}}}};
    OJson outcome = run(open(file.dump()));
    EXPECT_EQ(outcome["failed"], 2) << outcome.dump().substr(0, 500);
    EXPECT_NE(outcome.dump().find("「设置名称」过长"), std::string::npos) << outcome.dump().substr(0, 500);
    EXPECT_EQ(setting("reminder_sound"), "bell");
    EXPECT_TRUE(setting("long").empty()) << "a value past its bound is set";
}

}  // namespace

namespace {

// A project and an event deleted after the export come back whole with the
// file: their members and participants with them, changed now.
TEST_F(BackupRoundTrip, ARecordDeletedAfterTheExportComesBackWithItsLinks) {
    fill();
    const std::string file = export_text();
    const Snapshot before = snap();
    const OJson f = OJson::parse(file);
    const OJson& project = f["projects"][0];
    const OJson& event = f["event_participants"][0]["from_id"];
    ok("delete_project", {{"id", project["id"]}});
    ok("delete_event", {{"id", event}});

    OJson outcome = run(open(file));
    EXPECT_EQ(outcome["failed"], 0) << outcome.dump();
    std::vector<std::string> changed;
    for (const auto& line : differences(before, snap()))
        if (line.find(".updated_at: ") == std::string::npos) changed.push_back(line);
    EXPECT_EQ(lines(changed), "");
}

}  // namespace
