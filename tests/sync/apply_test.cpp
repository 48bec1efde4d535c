#include "sync/apply.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "storage/sync_field_times.hpp"
#include "sync/api.hpp"
#include "sync/merge.hpp"
#include "sync/pull.hpp"
#include "sync/translate.hpp"
#include "sync_fixture.hpp"

namespace {

using cloud_sync::apply_change;
using cloud_sync::api::ChangeRow;
using nlohmann::json;

class SyncApply : public ::testing::Test {
protected:
    synctest::TempDir tmp;
    synctest::SyncDb db{tmp.path()};

    Result<void> apply(const std::string& kind, const std::string& op, const std::string& row_id,
                       std::optional<json> data) {
        return apply_change(db.conn, ChangeRow{kind, op, row_id, std::move(data), 1, std::nullopt}, "local-default");
    }
    std::string text(const std::string& sql) {
        auto st = db.conn.prepare(sql);
        EXPECT_TRUE(st.ok());
        auto row = st->step();
        EXPECT_TRUE(row.ok() && *row) << sql;
        auto t = st->text_at(0);
        return t.value_or("<NULL>");
    }
};

TEST_F(SyncApply, UpsertBindsEachValueClass) {
    // Owner forced local, flags and integers as sent, absent ones as their defaults.
    ASSERT_TRUE(apply("contact", "INSERT", "ignored",
                      json{{"id", "c1"},
                           {"user_id", "someone-else"},
                           {"name", "7"},
                           {"importance", "medium"},
                           {"created_at", "2024-01-01T00:00:00.000Z"},
                           {"updated_at", "2024-01-01T00:00:00.000Z"},
                           {"server_revision", 99}})
                    .ok());
    EXPECT_EQ(text("SELECT user_id || '|' || name || '|' || importance FROM Contact WHERE id='c1'"),
              "local-default|7|medium");
    ASSERT_TRUE(apply("reminder", "INSERT", "r1",
                      json{{"id", "r1"},
                           {"contact_id", "c1"},
                           {"trigger_at", "2024-01-02"},
                           {"kind", "time"},
                           {"dispatched", false},
                           {"dismissed", true},
                           {"created_at", "x"}})
                    .ok());
    EXPECT_EQ(text("SELECT dispatched || dismissed FROM Reminder WHERE id='r1'"), "01");
    ASSERT_TRUE(apply("event", "UPDATE", "e1",
                      json{{"id", "e1"},
                           {"title", "t"},
                           {"event_type", "meeting"},
                           {"reminder_lead_minutes", 15},
                           {"created_at", "x"},
                           {"updated_at", "x"}})
                    .ok());
    EXPECT_EQ(text("SELECT COALESCE(reminder_lead_minutes, 'null') FROM Event WHERE id='e1'"), "15");
    ASSERT_TRUE(apply("action", "INSERT", "a1",
                      json{{"id", "a1"}, {"title", "t"}, {"status", "inbox"}, {"created_at", "x"}, {"updated_at", "x"}})
                    .ok());
    EXPECT_EQ(text("SELECT priority FROM Action WHERE id='a1'"), "0");
    // A second update names the row by the data's id, not by row_id; a
    // missing column becomes NULL.
    ASSERT_TRUE(apply("contact", "UPDATE", "other",
                      json{{"id", "c1"}, {"importance", "low"}, {"created_at", "a"}, {"updated_at", "b"}})
                    .ok());
    EXPECT_EQ(text("SELECT COALESCE(name, 'null') || importance FROM Contact WHERE id='c1'"), "nulllow");
}

// A pulled value the command inputs would not read for the same field is
// refused with the decoder's words, and nothing of its row is written: the
// lists and pages that read the table never meet a value they cannot read.
TEST_F(SyncApply, ValuesOfAnotherKindAreRefusedWithTheDecodersWords) {
    const json contact = {{"id", "c9"}, {"nickname", "n"}, {"created_at", "x"}, {"updated_at", "x"}};
    const json action = {{"id", "a9"}, {"title", "t"}, {"status", "inbox"}, {"created_at", "x"}, {"updated_at", "x"}};
    const json project = {
        {"id", "p9"}, {"title", "t"}, {"template", "general"}, {"created_at", "x"}, {"updated_at", "x"}};
    const json reminder = {{"id", "r9"}, {"trigger_at", "2024-01-02"}, {"kind", "time"}, {"created_at", "x"}};
    const json event = {
        {"id", "e9"}, {"title", "t"}, {"event_type", "meeting"}, {"created_at", "x"}, {"updated_at", "x"}};
    const json note = {{"id", "n9"}, {"title", "t"}, {"body", ""}, {"created_at", "x"}, {"updated_at", "x"}};
    struct Case {
        const char* kind;
        json base;
        const char* key;
        json value;
        const char* want;
    } cases[] = {
        {"contact", contact, "importance", 5, "`importance`: invalid type: integer `5`, expected a string"},
        {"contact", contact, "importance", "5",
         "`importance`: unknown variant `5`, expected one of `high`, `medium`, `low`"},
        {"contact", contact, "name", json::array(), "`name`: invalid type: sequence, expected a string"},
        {"action", action, "due_at", 12, "`due_at`: invalid type: integer `12`, expected a string"},
        {"action", action, "priority", "2", R"(`priority`: invalid type: string "2", expected i64)"},
        {"project", project, "created_at", 1700000000,
         "`created_at`: invalid type: integer `1700000000`, expected a string"},
        {"project", project, "created_at", "123", R"(`created_at`: invalid value: string "123", expected a time)"},
        {"reminder", reminder, "dispatched", 1, "`dispatched`: invalid type: integer `1`, expected a boolean"},
        {"event", event, "reminder_lead_minutes", 15.5,
         "`reminder_lead_minutes`: invalid type: floating point `15.5`, expected i64"},
        {"note", note, "title", 7, "`title`: invalid type: integer `7`, expected a string"},
    };
    for (const auto& c : cases) {
        json data = c.base;
        data[c.key] = c.value;
        auto r = apply(c.kind, "INSERT", data["id"], data);
        ASSERT_FALSE(r.ok()) << c.kind << " " << c.key;
        EXPECT_EQ(r.error().to_text(), c.want);
    }
    for (const char* table : {"Contact", "Action", "Project", "Reminder", "Event", "Note"})
        EXPECT_EQ(db.count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
}

// A device running an older version sends the words it wrote: they are
// read as the program reads them everywhere else, not refused.
TEST_F(SyncApply, AnOlderVersionsWordsAreReadAsToday) {
    auto pulled = cloud_sync::api::decode_pull_body(R"({"rows":[
        {"kind":"contact","op":"INSERT","row_id":"c-old","revision":3,"data":{"id":"c-old","nickname":"老朋友",
         "importance":"normal","created_at":"2024-01-01T00:00:00.000Z","updated_at":"2024-01-01T00:00:00.000Z"}},
        {"kind":"project","op":"INSERT","row_id":"p-old","revision":4,"data":{"id":"p-old","title":"年会",
         "template":"event_prep","stage":"已收尾","created_at":"2024-01-01T00:00:00.000Z","updated_at":"2024-01-01T00:00:00.000Z"}}
      ],"has_more":false,"latest_revision":4})");
    ASSERT_TRUE(pulled.ok()) << pulled.error().to_text();
    for (const auto& row : pulled->rows) {
        auto r = apply_change(db.conn, row, "local-default");
        ASSERT_TRUE(r.ok()) << row.kind << ": " << r.error().to_text();
    }
    EXPECT_EQ(text("SELECT importance FROM Contact WHERE id = 'c-old'"), "medium");
    EXPECT_EQ(text("SELECT template || ' ' || stage FROM Project WHERE id = 'p-old'"), "general 已完成");
}

TEST_F(SyncApply, RefusedChangesWriteNothing) {
    struct Case {
        std::string kind, op;
        std::optional<json> data;
        std::string error;
    } cases[] = {
        {"Contact", "INSERT", json{{"id", "x"}}, "unknown entity kind: Contact"},
        {"contact", "delete", json{{"id", "x"}}, "unknown op: delete"},
        {"note", "INSERT", std::nullopt, "no data for note INSERT"},
        {"note", "UPDATE", json::array(), "data is not an object"},
        {"entity_links", "INSERT", json::object(), "no id for entity_links"},
        {"note", "INSERT", json{{"title", "no id"}, {"created_at", "x"}, {"updated_at", "x"}}, "no id for note"},
        {"note", "INSERT", json{{"id", 5}, {"title", "t"}, {"created_at", "x"}, {"updated_at", "x"}},
         "`id`: invalid type: integer `5`, expected a string"},
        {"note", "INSERT", json{{"id", ""}, {"title", "t"}, {"created_at", "x"}, {"updated_at", "x"}},
         "no id for note"},
    };
    for (const auto& c : cases) {
        auto r = apply(c.kind, c.op, "x", c.data);
        ASSERT_FALSE(r.ok()) << c.kind << " " << c.op;
        EXPECT_EQ(r.error().to_text(), c.error);
    }
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), 0);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM EntityLink"), 0);
    // A constraint failure is the database's own error.
    auto r = apply("note", "INSERT", "n", json{{"id", "n"}, {"created_at", "x"}, {"updated_at", "x"}});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().to_text().find("NOT NULL"), std::string::npos) << r.error().to_text();
}

TEST_F(SyncApply, DeletesByKind) {
    db.exec(R"(PRAGMA foreign_keys=OFF;
        INSERT INTO Contact (id, user_id, name, importance, created_at, updated_at)
            VALUES ('c1','local-default','A',1,'t','t'), ('c2','other','B',1,'t','t');
        INSERT INTO Tag (id, user_id, name) VALUES ('t1','local-default','x');
        INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default','c1','t1');
        INSERT INTO Setting (id, user_id, key, value, updated_at) VALUES
            ('s1','local-default','theme','dark','t'), ('s2','other','theme','light','t');
    )");
    ASSERT_TRUE(apply("contact", "DELETE", "c1", std::nullopt).ok());
    ASSERT_TRUE(apply("contact", "DELETE", "c2", std::nullopt).ok());  // another user's row stays
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Contact WHERE deleted_at IS NOT NULL AND updated_at = deleted_at"), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Contact WHERE id='c2' AND deleted_at IS NULL"), 1);
    // A second delete of the soft-deleted row changes nothing.
    std::string first = text("SELECT deleted_at FROM Contact WHERE id='c1'");
    ASSERT_TRUE(apply("contact", "DELETE", "c1", std::nullopt).ok());
    EXPECT_EQ(text("SELECT deleted_at FROM Contact WHERE id='c1'"), first);

    // A link row needs both keys; with one missing nothing goes.  With both
    // it stays, marked deleted.
    ASSERT_TRUE(apply("contact_tag", "DELETE", "x", json{{"contact_id", "c1"}}).ok());
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM ContactTag WHERE deleted_at IS NULL"), 1);
    ASSERT_TRUE(apply("contact_tag", "DELETE", "x", json{{"contact_id", "c1"}, {"tag_id", "t1"}}).ok());
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM ContactTag WHERE deleted_at IS NULL"), 0);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM ContactTag"), 1);

    // A setting has no deleted_at: the row goes, by id and owner only.
    ASSERT_TRUE(apply("setting", "DELETE", "s2", std::nullopt).ok());
    ASSERT_TRUE(apply("setting", "DELETE", "s1", std::nullopt).ok());
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Setting"), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Setting WHERE id='s2'"), 1);
}

// A link the other device made on its own holds another id here: the
// pulled row is written over ours by its natural key (never refused by the
// unique key), and its deletion mark removes our link.
TEST_F(SyncApply, PulledLinksApplyByTheirNaturalKey) {
    db.exec(R"(PRAGMA foreign_keys=OFF;
        INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES ('n1','local-default','N','','t','t');
        INSERT INTO NoteEntity (id, note_id, user_id, entity_type, entity_id) VALUES
            ('mine','n1','local-default','contact','c1');
        INSERT INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, relation_type) VALUES
            ('mine','local-default','event','e1','contact','c1','participated');
        INSERT INTO ProjectContact (user_id, project_id, contact_id) VALUES ('local-default','p1','c1');
    )");
    const json note_link = {{"note_id", "n1"}, {"entity_type", "contact"}, {"entity_id", "c1"}};
    const json participant = {{"from_type", "event"},
                              {"from_id", "e1"},
                              {"to_type", "contact"},
                              {"to_id", "c1"},
                              {"relation_type", "participated"},
                              {"role", "organizer"}};
    const json member = {{"project_id", "p1"}, {"contact_id", "c1"}, {"added_at", "2024-01-01 00:00:00"}};
    const struct {
        const char* kind;
        const char* table;
        json key;
    } kCases[] = {{"note_entity", "NoteEntity", note_link},
                  {"entity_link", "EntityLink", participant},
                  {"project_contact", "ProjectContact", member}};
    for (const auto& c : kCases) {
        json removed = c.key;
        removed["id"] = "theirs";
        removed["created_at"] = "2024-01-01 00:00:00";
        removed["deleted_at"] = "2024-02-01T00:00:00.000Z";
        auto applied = apply(c.kind, "UPDATE", "theirs", removed);
        ASSERT_TRUE(applied.ok()) << c.kind << ": " << applied.error().to_text();
        const std::string table = c.table;
        EXPECT_EQ(db.count("SELECT COUNT(*) FROM \"" + table + "\""), 1) << c.kind;
        EXPECT_EQ(db.count("SELECT COUNT(*) FROM \"" + table + "\" WHERE deleted_at IS NOT NULL"), 1) << c.kind;
        json back = removed;
        back.erase("deleted_at");
        ASSERT_TRUE(apply(c.kind, "UPDATE", "theirs", back).ok()) << c.kind;
        EXPECT_EQ(db.count("SELECT COUNT(*) FROM \"" + table + "\" WHERE deleted_at IS NULL"), 1) << c.kind;
    }
    // The links with an id of their own keep ours.
    EXPECT_EQ(text("SELECT id FROM NoteEntity"), "mine");
    EXPECT_EQ(text("SELECT id || '|' || role FROM EntityLink"), "mine|organizer");
}

// A pulled tag under a name one of ours holds: the live ones of the same
// name are one tag; otherwise the deleted one gives up the name.  Nothing is
// refused, and no contact loses the tag.
TEST_F(SyncApply, APulledTagUnderANameOfOursIsOneTagWithIt) {
    db.exec(
        "INSERT INTO Contact (id, user_id, nickname, created_at, updated_at) VALUES "
        "('c1', 'local-default', 'Ann', 'x', 'x')");
    db.exec(
        "INSERT INTO Tag (id, user_id, name, created_at) VALUES ('ours-live', 'local-default', '球友', 'x'), "
        "('ours-gone', 'local-default', '棋友', 'x'), ('ours-kept', 'local-default', '书友', 'x')");
    db.exec("UPDATE Tag SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE id = 'ours-gone'");
    db.exec("INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', 'c1', 'ours-live')");
    auto tag = [](const char* id, const char* name, bool deleted) {
        json t = {{"id", id}, {"name", name}, {"created_at", "2026-02-01T00:00:00.000Z"}};
        if (deleted) t["deleted_at"] = "2026-02-02T00:00:00.000Z";
        return t;
    };
    ASSERT_TRUE(apply("tag", "INSERT", "theirs-live", tag("theirs-live", "球友", false)).ok());
    ASSERT_TRUE(apply("tag", "INSERT", "theirs-new", tag("theirs-new", "棋友", false)).ok());
    ASSERT_TRUE(apply("tag", "INSERT", "theirs-gone", tag("theirs-gone", "书友", true)).ok());

    // Live under live: one tag, the pulled one, carried by our contact; ours put away.
    EXPECT_EQ(text("SELECT group_concat(tag_id) FROM ContactTag WHERE contact_id = 'c1' AND deleted_at IS NULL"),
              "theirs-live");
    EXPECT_EQ(text("SELECT name || '|' || (deleted_at IS NOT NULL) FROM Tag WHERE id = 'ours-live'"),
              "球友（已合并 ours-liv）|1");
    // Our deleted tag gives the name up to the pulled live one.
    EXPECT_EQ(text("SELECT name FROM Tag WHERE id = 'theirs-new'"), "棋友");
    EXPECT_EQ(text("SELECT name FROM Tag WHERE id = 'ours-gone'"), "棋友（已删除 ours-gon）");
    // A pulled deleted tag leaves our live one as it is.
    EXPECT_EQ(text("SELECT name || '|' || (deleted_at IS NULL) FROM Tag WHERE id = 'ours-kept'"), "书友|1");
    EXPECT_EQ(text("SELECT name FROM Tag WHERE id = 'theirs-gone'"), "书友（已删除 theirs-g）");
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Tag WHERE deleted_at IS NULL AND name IN ('球友', '棋友', '书友')"), 3);
}

// A meeting logged on one device shows where it came from on every device
// ("📅 来自日程"); a row from a version that sent no source reads as typed
// in, and a source that is none of the words is refused as typed input is.
TEST_F(SyncApply, AnInteractionKeepsWhereItCameFrom) {
    db.add_contact("c1", "Ann", "2024-01-01T00:00:00.000Z");
    struct Case {
        const char* id;
        json source;
        const char* want;
    } cases[] = {
        {"i-event", "event", "event|e1"}, {"i-archive", "archive", "archive|e1"}, {"i-old", nullptr, "manual|e1"}};
    for (const auto& c : cases) {
        json row = {{"id", c.id},         {"contact_id", "c1"}, {"occurred_at", "2024-01-02T00:00:00.000Z"},
                    {"summary", "Lunch"}, {"source_ref", "e1"}, {"created_at", "2024-01-02T00:00:00.000Z"}};
        if (!c.source.is_null()) row["source"] = c.source;
        ASSERT_TRUE(apply("interaction", "INSERT", c.id, row).ok()) << c.id;
        EXPECT_EQ(text(std::string("SELECT source || '|' || source_ref FROM Interaction WHERE id = '") + c.id + "'"),
                  c.want);
    }
    json odd = {{"id", "i-odd"},      {"contact_id", "c1"},   {"occurred_at", "2024-01-02T00:00:00.000Z"},
                {"summary", "Lunch"}, {"source", "calendar"}, {"created_at", "2024-01-02T00:00:00.000Z"}};
    auto refused = apply("interaction", "INSERT", "i-odd", odd);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().to_text().find("source"), std::string::npos) << refused.error().to_text();
    // And it goes out with it.
    const auto* info = cloud_sync::translate::find_kind("interaction");
    ASSERT_NE(info, nullptr);
    auto st = db.conn.prepare(cloud_sync::translate::select_pushed_sql(*info) + " AND \"id\" = 'i-event'");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st->bind(1, "local-default").ok());
    auto row = st->step();
    ASSERT_TRUE(row.ok() && *row);
    json pushed = cloud_sync::translate::read_row(*info, *st);
    EXPECT_EQ(pushed.value("source", ""), "event");
    EXPECT_EQ(pushed.value("source_ref", ""), "e1");
}

// A tag renamed on another device, then a new tag made there under its old
// name: met here before the rename, the new tag takes the name and the
// contacts; the rename, when it comes, gives the contacts back to the
// renamed tag, and the new one is left with its own.
TEST_F(SyncApply, ATagRenamedElsewhereKeepsItsContactsWhenANewTagTakesItsOldName) {
    db.add_contact("c1", "Ann", "2026-01-01T00:00:00.000Z");
    db.add_contact("c2", "Ben", "2026-01-01T00:00:00.000Z");
    db.exec("INSERT INTO Tag (id, user_id, name, created_at) VALUES ('t-old', 'local-default', '球友', 'x')");
    db.exec(
        "INSERT INTO ContactTag (user_id, contact_id, tag_id, added_at) VALUES ('local-default', 'c1', 't-old', "
        "'2026-01-01T00:00:00.000Z')");
    cloud_sync::SyncResult result;
    int64_t revision = 0;
    auto pull = [&](std::vector<ChangeRow> page) {
        ASSERT_TRUE(cloud_sync::apply_page(db.conn, page, ++revision, true, result).ok());
    };
    auto tag = [](const char* id, const char* name) {
        return ChangeRow{"tag",
                         "UPDATE",
                         id,
                         json{{"id", id},
                              {"name", name},
                              {"created_at", "2026-02-01T00:00:00.000Z"},
                              {"updated_at", "2026-02-01T00:00:00.000Z"}},
                         1,
                         std::nullopt};
    };
    // The new tag, with a contact of its own, before the rename.
    pull({tag("t-new", "球友"),
          ChangeRow{"contact_tag", "INSERT", "",
                    json{{"contact_id", "c2"}, {"tag_id", "t-new"}, {"added_at", "2026-02-01T00:00:00.000Z"}}, 2,
                    std::nullopt}});
    EXPECT_EQ(text("SELECT group_concat(contact_id) FROM ContactTag WHERE tag_id = 't-new' AND deleted_at IS NULL"),
              "c1,c2");
    pull({tag("t-old", "老球友")});
    EXPECT_EQ(text("SELECT name || '|' || (deleted_at IS NULL) FROM Tag WHERE id = 't-old'"), "老球友|1");
    EXPECT_EQ(text("SELECT group_concat(contact_id) FROM ContactTag WHERE tag_id = 't-old' AND deleted_at IS NULL"),
              "c1");
    EXPECT_EQ(text("SELECT group_concat(contact_id) FROM ContactTag WHERE tag_id = 't-new' AND deleted_at IS NULL"),
              "c2");
    EXPECT_EQ(result.conflicts, 0u);
}

// A member's and a participant's role settle by when each was set, apart
// from the link's own times: whichever copy of the link stands, the role
// set later holds, so copies served in any order end with one role.
TEST_F(SyncApply, TheRoleSetLaterHoldsWhicheverCopyOfTheLinkStands) {
    db.add_contact("c1", "Ann", "2026-01-01T00:00:00.000Z");
    db.exec(
        "INSERT INTO Project (id, user_id, title, template, stage, created_at, updated_at) VALUES ('p1', "
        "'local-default', 'Move', 'general', '待启动', 'x', 'x')");
    const char* kEarly = "2026-03-01T00:00:00.000Z";
    const char* kLate = "2026-03-02T00:00:00.000Z";
    struct Case {
        const char* what;
        const char* here_added;  // the link's own times decide which copy stands
        const char* pulled_added;
        const char* here_role_at;
        const char* pulled_role_at;
        const char* want;
    } cases[] = {
        {"the pulled copy stands, our role is later", kEarly, kLate, kLate, kEarly, "organizer"},
        {"our copy stands, the pulled role is later", kLate, kEarly, kEarly, kLate, "mentioned"},
        {"the pulled copy stands with the later role", kEarly, kLate, kEarly, kLate, "mentioned"},
        {"a pulled role without a time is older", kEarly, kLate, kEarly, nullptr, "organizer"},
    };
    for (const auto& c : cases) {
        db.exec("DELETE FROM EntityLink");
        db.exec("DELETE FROM ProjectContact");
        db.exec(std::string("INSERT INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, relation_type, "
                            "role, role_at, created_at) VALUES ('l1', 'local-default', 'event', 'e1', 'contact', 'c1', "
                            "'participated', 'organizer', '") +
                c.here_role_at + "', '" + c.here_added + "')");
        db.exec(std::string("INSERT INTO ProjectContact (user_id, project_id, contact_id, role, role_at, added_at) "
                            "VALUES ('local-default', 'p1', 'c1', 'organizer', '") +
                c.here_role_at + "', '" + c.here_added + "')");
        json link = {{"id", "l1"},          {"from_type", "event"},
                     {"from_id", "e1"},     {"to_type", "contact"},
                     {"to_id", "c1"},       {"relation_type", "participated"},
                     {"role", "mentioned"}, {"created_at", c.pulled_added}};
        json member = {{"project_id", "p1"}, {"contact_id", "c1"}, {"role", "mentioned"}, {"added_at", c.pulled_added}};
        if (c.pulled_role_at) link["role_at"] = member["role_at"] = c.pulled_role_at;
        cloud_sync::SyncResult result;
        ASSERT_TRUE(cloud_sync::apply_page(db.conn,
                                           {ChangeRow{"entity_link", "UPDATE", "l1", link, 1, std::nullopt},
                                            ChangeRow{"project_contact", "UPDATE", "", member, 2, std::nullopt}},
                                           1, true, result)
                        .ok());
        EXPECT_EQ(text("SELECT role FROM EntityLink WHERE id = 'l1'"), c.want) << c.what;
        EXPECT_EQ(text("SELECT role FROM ProjectContact WHERE project_id = 'p1'"), c.want) << c.what;
    }
}

// An action archived on two devices before they met, or a logged meeting
// moved onto a contact that has one: two rows of one source, record and
// contact are one; the smaller id stays on every device, whichever comes
// first, and the other is marked deleted and typed in.
TEST_F(SyncApply, TwoLoggedRowsOfOneRecordAndContactAreOne) {
    db.add_contact("c1", "Ann", "2024-01-01T00:00:00.000Z");
    auto logged = [](const char* id) {
        return json{{"id", id},
                    {"contact_id", "c1"},
                    {"occurred_at", "2024-01-02T00:00:00.000Z"},
                    {"summary", "Lunch"},
                    {"source", "archive"},
                    {"source_ref", "a1"},
                    {"created_at", "2024-01-02T00:00:00.000Z"}};
    };
    for (const auto& order : {std::vector<const char*>{"i-a", "i-b"}, std::vector<const char*>{"i-b", "i-a"}}) {
        db.exec("DELETE FROM Interaction");
        for (const char* id : order) ASSERT_TRUE(apply("interaction", "INSERT", id, logged(id)).ok()) << id;
        EXPECT_EQ(text("SELECT group_concat(id || ':' || source || ':' || (deleted_at IS NULL), ' ') FROM (SELECT * "
                       "FROM Interaction ORDER BY id)"),
                  "i-a:archive:1 i-b:manual:0")
            << order[0] << " first";
    }
}

TEST(SyncTranslate, KindTablesAndTransforms) {
    namespace t = cloud_sync::translate;
    EXPECT_EQ(t::kind_to_sqlite_table("entity_links"), "EntityLink");
    EXPECT_TRUE(t::push_columns("entity_links").empty());
    EXPECT_FALSE(t::kind_to_sqlite_table("Contact").has_value());
    EXPECT_EQ(t::kinds().size(), 14u);
    size_t changed = 0;
    for (const auto& k : t::kinds()) {
        bool has_updated = false;
        for (const char* c : k.columns) has_updated |= std::string_view(c) == "updated_at";
        // Interactions and reminders kept before they had a change time
        // carry none, and still travel.
        const bool timed_later = std::string_view(k.kind) == "interaction" || std::string_view(k.kind) == "reminder";
        EXPECT_EQ(has_updated, k.changed_only || timed_later) << k.kind;
        changed += k.changed_only;
    }
    EXPECT_EQ(changed, 8u);

    json cleaned = t::obj_snake_to_camel(
        json{{"id", "a"}, {"server_revision", 9}, {"data", json::array({json{{"server_revision", 1}, {"k", "v"}}})}});
    EXPECT_EQ(cleaned, (json{{"data", json::array({json{{"k", "v"}}})}, {"id", "a"}}));

    json link = {{"user_id", "u"}, {"contact_id", "c"}, {"tag_id", "t"}};
    t::add_junction_id("contact_tag", link);
    ASSERT_TRUE(link["id"].is_string());
    EXPECT_EQ(link["id"].get<std::string>().size(), 36u);
    EXPECT_EQ(link.dump().find("{\"contact_id\""), 0u);  // keys stay in order
    // The same link travels under the same id on every push.
    json again = {{"user_id", "v"}, {"contact_id", "c"}, {"tag_id", "t"}};
    t::add_junction_id("contact_tag", again);
    EXPECT_EQ(again["id"], link["id"]);
    json kept = {{"id", nullptr}};
    t::add_junction_id("entity_link", kept);
    EXPECT_TRUE(kept["id"].is_null());
}

// Every merged kind with a change time keeps the change times of all its
// pushed fields but the id, the owner and that time; no other kind does.
TEST(SyncTranslate, FieldTimesCoverEveryPushedFieldOfTheMergedKinds) {
    namespace t = cloud_sync::translate;
    for (const auto& k : t::kinds()) {
        SCOPED_TRACE(k.kind);
        const auto* kept = sync_field_times::find(k.kind);
        const bool timed = std::any_of(k.columns.begin(), k.columns.end(),
                                       [](const char* c) { return std::string_view(c) == "updated_at"; });
        ASSERT_EQ(kept != nullptr, cloud_sync::merge::merges(k.kind) && timed);
        if (!kept) continue;
        EXPECT_EQ(kept->table, k.table);
        std::vector<std::string_view> want;
        for (const char* c : k.columns)
            if (std::string_view(c) != "id" && std::string_view(c) != "user_id" && std::string_view(c) != "updated_at")
                want.emplace_back(c);
        EXPECT_EQ(kept->fields, want);
    }
}

TEST_F(SyncApply, PushedRowForm) {
    namespace t = cloud_sync::translate;
    db.exec(R"(
        INSERT INTO Reminder (id, user_id, trigger_at, kind, dispatched, dismissed, created_at)
            VALUES ('r1','local-default','2024','time',7,0,'c');
        INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime, size_bytes, storage_key)
            VALUES ('m1','local-default','photo','contact','c1','image/png',12,'k');
    )");
    for (auto [kind, sql, want] :
         {std::tuple<const char*, const char*, json>{
              "reminder",
              "SELECT id, user_id, contact_id, event_id, trigger_at, kind, dispatched, dismissed, "
              "invitation_token, created_at, updated_at, deleted_at FROM Reminder",
              json{{"created_at", "c"},
                   {"dismissed", false},
                   {"dispatched", true},
                   {"id", "r1"},
                   {"kind", "time"},
                   {"trigger_at", "2024"},
                   {"user_id", "local-default"}}},
          {"media",
           "SELECT id, user_id, kind, owner_type, owner_id, mime, size_bytes, sha256, filename, "
           "storage_key, width, height, alt_text, created_at, updated_at FROM Media",
           json::object()}}) {
        auto st = db.conn.prepare(sql);
        ASSERT_TRUE(st.ok());
        ASSERT_TRUE(*st->step());
        json row = t::read_row(*t::find_kind(kind), *st);
        if (std::string_view(kind) == "media") {
            // Numbers in text columns travel as text; NULLs stay out.
            EXPECT_EQ(row["size_bytes"], "12");
            EXPECT_EQ(row["storage_key"], "k");
            EXPECT_FALSE(row.contains("sha256"));
            EXPECT_FALSE(row.contains("width"));
        } else {
            EXPECT_EQ(row, want);
        }
    }
}

}  // namespace

namespace {

// Pulled rows keep going into the right table, and the text index stays in
// step, when the schema changes while the sync connection keeps its
// statements: another connection alters the table, and the program starts
// again over the same file (its migration runs beside the live connection).
TEST_F(SyncApply, KeptStatementsSurviveSchemaChanges) {
    auto note = [](const char* title) {
        return json{{"id", "n1"},
                    {"title", title},
                    {"body", "body text"},
                    {"created_at", "2024-01-01T00:00:00.000Z"},
                    {"updated_at", "2024-01-01T00:00:00.000Z"}};
    };
    auto indexed = [&](const char* word) {
        return db.count(std::string("SELECT COUNT(*) FROM perf_search_note WHERE perf_search_note MATCH '\"") + word +
                        "\"'");
    };
    ASSERT_TRUE(apply("note", "INSERT", "n1", note("Alpha title")).ok());
    EXPECT_EQ(db.conn.cached_statements(), 1u);

    struct Change {
        const char* name;
        std::function<void()> run;
        const char* title;
    } changes[] = {
        {"a column added by another connection",
         [&] {
             auto other = db::Connection::open_file(db.path());
             ASSERT_TRUE(other.ok());
             ASSERT_TRUE(other->exec("ALTER TABLE Note ADD COLUMN extra_local TEXT").ok());
         },
         "Bravo heading"},
        {"the program opening the file again", [&] { ASSERT_TRUE(db::Database::open_at(db.path()).ok()); },
         "Charlie line"},
    };
    std::string before = "Alpha";
    for (const auto& c : changes) {
        c.run();
        auto r = apply("note", "UPDATE", "n1", note(c.title));
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().to_text();
        EXPECT_EQ(text("SELECT title FROM Note WHERE id = 'n1'"), c.title) << c.name;
        std::string word = std::string(c.title).substr(0, std::string(c.title).find(' '));
        EXPECT_EQ(indexed(word.c_str()), 1) << c.name;
        EXPECT_EQ(indexed(before.c_str()), 0) << c.name;
        before = word;
    }
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), 1);
}

}  // namespace
