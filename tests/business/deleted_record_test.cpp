// An edit sent for a record deleted while its page was open — here or on
// another device, whose deletion a sync pass brought — is refused in words
// and leaves the deleted row as it was, for every record a page edits.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "util/tasks.hpp"
#include "work_fixture.hpp"

namespace {

using worktest::WorkDb;

// Builds on WorkDb with two ways to create records: make creates one record from its create
// command, and parents creates a whole set of the record kinds that other records can point at.
class DeletedRecordUpdate : public WorkDb {
protected:
    // Makes the record by its create command and gives back its id.
    std::string make(const std::string& create, const std::string& input) {
        // The caller passes only the fields after user_id. For example, an input of "title":"x" is
        // sent as {"input":{"user_id":"local-default","title":"x"}}.
        auto made = ok(create, R"({"input":{"user_id":"local-default",)" + input + "}}");
        // A create reply without an id gives back an empty string instead of throwing. Callers
        // check for empty, so a failed create stops the case before later commands are sent with
        // an empty id.
        return made.contains("id") ? made["id"].get<std::string>() : std::string();
    }

    // One record of each kind a new record or link can name, each deleted
    // when `deleted`.
    struct Parents {
        // Each field holds an id from make, so it is empty if that create returned no id.
        std::string contact, project, event, action, interaction, tag;
    };
    // The `who` text goes into the contact's nickname and the tag's name, so the live set and the
    // deleted set built in one test differ in those two values. All other fields are the same in
    // both sets.
    Parents parents(const char* who, bool deleted) {
        Parents p;
        p.contact = make("create_contact", std::string(R"("nickname":")") + who + "\"");
        p.project = make("create_project", R"("title":"搬家","template":"general")");
        p.event = make("create_event", R"("title":"晚饭","type":"meal","start_at":"2027-01-01T10:00:00.000Z")");
        p.action = make("create_action", R"("title":"回电话","priority":1)");
        p.interaction = make("create_interaction", R"("occurred_at":"2026-01-02T03:04:05.000Z","summary":"喝茶")");
        p.tag = make("create_tag", std::string(R"("name":"标签)") + who + "\"");
        // The deletes run only after all six creates, so every record in a deleted set was live
        // when it was made, and is deleted through its own delete command.
        if (deleted) {
            ok("delete_contact", R"({"id":")" + p.contact + "\"}");
            ok("delete_project", R"({"id":")" + p.project + "\"}");
            ok("delete_event", R"({"id":")" + p.event + "\"}");
            ok("delete_action", R"({"id":")" + p.action + "\"}");
            ok("delete_interaction", R"({"id":")" + p.interaction + "\"}");
            ok("delete_tag", R"({"id":")" + p.tag + "\"}");
        }
        return p;
    }
};

// Each row describes one record kind: how to create, delete and edit it, where to read back what
// the edit would change, and the exact refusal text expected.
struct Case {
    const char* kind;
    const char* create;
    const char* input;   // the create input's fields beside user_id
    const char* remove;  // the delete command (every one takes "id")
    const char* update;
    const char* change;  // the update input's fields beside id
    // Pasted into the SQL as written, so an identifier that needs quoting carries its quotes here,
    // as the Project row does.
    const char* table;
    // This is an SQL expression, not only a column name. In SQLite, NULL || '|' is NULL, so a
    // column that may be NULL (such as Event.location) is wrapped in COALESCE to keep the read
    // from coming back empty.
    const char* column;  // a column the update would have written
    const char* refusal;
};

// Covers seven record kinds. Each edit changes a field away from its create value, so an update
// that wrongly went through would show up in the read.
const Case kCases[] = {
    {"contact", "create_contact", R"("nickname":"老王","phone":"111")", "delete_contact", "update_contact",
     R"("phone":"222")", "Contact", "phone", "该联系人已被删除，修改未保存"},
    {"event", "create_event", R"("title":"晚饭","type":"meal","start_at":"2027-01-01T10:00:00.000Z")", "delete_event",
     "update_event", R"("location":"茶馆")", "Event", "COALESCE(location, '')", "该日程已被删除，修改未保存"},
    {"action", "create_action", R"("title":"回电话","priority":1)", "delete_action", "update_action",
     R"("title":"回邮件")", "Action", "title", "该待办已被删除，修改未保存"},
    {"project", "create_project", R"("title":"搬家","template":"general")", "delete_project", "update_project",
     R"("title":"装修")", "\"Project\"", "title", "该项目已被删除，修改未保存"},
    {"interaction", "create_interaction", R"("occurred_at":"2026-01-02T03:04:05.000Z","summary":"喝茶")",
     "delete_interaction", "update_interaction", R"("summary":"吃饭")", "Interaction", "summary",
     "该互动已被删除，修改未保存"},
    {"reminder", "create_reminder", R"("trigger_at":"2027-02-01T00:00:00.000Z","kind":"time")", "delete_reminder",
     "update_reminder", R"("trigger_at":"2027-03-01T00:00:00.000Z")", "Reminder", "trigger_at",
     "该提醒已被删除，修改未保存"},
    {"tag", "create_tag", R"("name":"老友")", "delete_tag", "update_tag", R"("name":"羽毛球搭子")", "Tag", "name",
     "该标签已被删除，修改未保存"},
};

TEST_F(DeletedRecordUpdate, IsRefusedInWordsAndLeavesTheDeletedRowAlone) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.kind);
        // A fresh record is made for each kind, so one case never sees rows left by another.
        const std::string id = make(c.create, c.input);
        ASSERT_FALSE(id.empty());
        // For a contact with id X this gives {"input":{"id":"X","phone":"222"}}. Update inputs
        // carry no user_id, unlike creates.
        const std::string update = std::string(R"({"input":{"id":")") + id + "\"," + c.change + "}}";
        // For the contact row this builds SELECT phone || '|' || COALESCE(updated_at, '') FROM
        // Contact WHERE id = ?1. Interaction and reminder pair the column with deleted_at instead.
        // Pairing the column with a timestamp catches a refused call that only touched the stamp.
        const std::string read =
            std::string("SELECT ") + c.column + " || '|' || COALESCE(" +
            (std::string(c.kind) == "interaction" || std::string(c.kind) == "reminder" ? "deleted_at" : "updated_at") +
            ", '') FROM " + c.table + " WHERE id = ?1";

        // The delete runs before the snapshot, so whatever the delete itself writes is already in
        // `before`. The only thing compared afterwards is what the refused update did.
        ok(c.remove, R"({"id":")" + id + "\"}");
        const auto before = text(read, {id});
        ASSERT_TRUE(before.has_value());
        // The deleted record gets its kind's own wording, not the generic not-found error that the
        // next test expects for an unknown id.
        EXPECT_EQ(err(c.update, update), c.refusal);
        EXPECT_EQ(text(read, {id}), before);
    }
}

// This is the counterpart of the test above. The same update succeeds on a live record, and an id
// that never existed (for example no-such-contact) gets the generic not-found text, so missing
// records and deleted records are told apart.
TEST_F(DeletedRecordUpdate, ALiveRecordTakesTheEditAndAnUnknownOneIsNotFound) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.kind);
        const std::string id = make(c.create, c.input);
        ASSERT_FALSE(id.empty());
        ok(c.update, std::string(R"({"input":{"id":")") + id + "\"," + c.change + "}}");
        EXPECT_EQ(err(c.update, std::string(R"({"input":{"id":"no-such-)") + c.kind + "\"," + c.change + "}}"),
                  "Query returned no rows");
    }
}

// A page still open on a record deleted elsewhere offers to add to it: a
// new record or link whose parent is deleted is refused in words and
// writes nothing, and the same call with a live parent goes through.
TEST_F(DeletedRecordUpdate, NothingNewIsMadeUnderADeletedParent) {
    // The same call builders run once with `gone` (expecting refusal) and once with `live`
    // (expecting success). `spare` is a live contact used as the other end of a link when the
    // event or project is the parent under test.
    const Parents live = parents("在", false), gone = parents("删", true);
    const std::string spare = make("create_contact", R"("nickname":"另一位")");

    struct Call {
        const char* name;
        std::function<std::string(const Parents&)> args;
        const char* refusal;
        // This is a COUNT query run before and after the call. Link tables count only rows with
        // deleted_at NULL, so a link left marked deleted does not count as added.
        const char* rows;  // counts what the call would add
    };
    // Wraps the create fields the same way make does, but returns the JSON instead of sending it.
    auto input = [](const std::string& fields) { return R"({"input":{"user_id":"local-default",)" + fields + "}}"; };
    // Builds a note create input with exactly one entity link pointing at the given type and id.
    auto note_link = [&](const char* type, const std::string& id) {
        return input(std::string(R"("title":"纪要","body":"","entity_links":[{"entity_type":")") + type +
                     R"(","entity_id":")" + id + "\"}]");
    };
    const Call calls[] = {
        {"create_interaction",
         [&](const Parents& p) {
             return input(R"("contact_id":")" + p.contact +
                          R"(","occurred_at":"2026-02-01T00:00:00.000Z","summary":"记")");
         },
         "该联系人已被删除，无法再添加内容", "SELECT COUNT(*) FROM Interaction"},
        {"create_interaction",
         [&](const Parents& p) {
             return input(R"("action_id":")" + p.action +
                          R"(","occurred_at":"2026-02-01T00:00:00.000Z","summary":"记")");
         },
         "该待办已被删除，无法再添加内容", "SELECT COUNT(*) FROM Interaction"},
        {"create_interaction",
         [&](const Parents& p) {
             return input(R"("event_id":")" + p.event + R"(","occurred_at":"2026-02-01T00:00:00.000Z","summary":"记")");
         },
         "该日程已被删除，无法再添加内容", "SELECT COUNT(*) FROM Interaction"},
        {"create_action",
         [&](const Parents& p) { return input(R"("title":"跟进","contact_id":")" + p.contact + "\""); },
         "该联系人已被删除，无法再添加内容", "SELECT COUNT(*) FROM Action"},
        {"create_action",
         [&](const Parents& p) { return input(R"("title":"跟进","project_id":")" + p.project + "\""); },
         "该项目已被删除，无法再添加内容", "SELECT COUNT(*) FROM Action"},
        {"create_event",
         [&](const Parents& p) {
             return input(R"("title":"见面","type":"meeting","start_at":"2027-02-01T10:00:00.000Z","contact_id":")" +
                          p.contact + "\"");
         },
         "该联系人已被删除，无法再添加内容", "SELECT COUNT(*) FROM Event"},
        {"create_event",
         [&](const Parents& p) {
             return input(R"("title":"见面","type":"meeting","start_at":"2027-02-01T10:00:00.000Z","project_id":")" +
                          p.project + "\"");
         },
         "该项目已被删除，无法再添加内容", "SELECT COUNT(*) FROM Event"},
        {"create_reminder",
         [&](const Parents& p) {
             return input(R"("trigger_at":"2027-02-01T00:00:00.000Z","kind":"time","event_id":")" + p.event + "\"");
         },
         "该日程已被删除，无法再添加内容", "SELECT COUNT(*) FROM Reminder WHERE kind = 'time'"},
        {"create_reminder",
         [&](const Parents& p) {
             return input(R"("trigger_at":"2027-02-01T00:00:00.000Z","kind":"time","contact_id":")" + p.contact + "\"");
         },
         "该联系人已被删除，无法再添加内容", "SELECT COUNT(*) FROM Reminder WHERE kind = 'time'"},
        {"add_event_participant",
         [&](const Parents& p) {
             // add_event_participant takes flat camelCase keys with no "input" wrapper, unlike the
             // create commands above.
             return R"({"eventId":")" + p.event + R"(","contactId":")" + spare + R"(","role":"participant"})";
         },
         "该日程已被删除，无法再添加内容", "SELECT COUNT(*) FROM EntityLink WHERE deleted_at IS NULL"},
        {"add_event_participant",
         [&](const Parents& p) {
             // The event is always the live one here, so with `gone` the contact is the only
             // deleted party. This separates the contact refusal from the event refusal in the row
             // above.
             return R"({"eventId":")" + live.event + R"(","contactId":")" + p.contact + R"(","role":"participant"})";
         },
         "该联系人已被删除，无法再添加内容", "SELECT COUNT(*) FROM EntityLink WHERE deleted_at IS NULL"},
        {"add_project_contact",
         [&](const Parents& p) {
             return R"({"input":{"project_id":")" + p.project + R"(","contact_id":")" + spare + "\"}}";
         },
         "该项目已被删除，无法再添加内容", "SELECT COUNT(*) FROM ProjectContact WHERE deleted_at IS NULL"},
        {"add_project_contact",
         [&](const Parents& p) {
             // The same split for project links: the live project with the given contact, so only
             // the contact's deletion can cause the refusal.
             return R"({"input":{"project_id":")" + live.project + R"(","contact_id":")" + p.contact + "\"}}";
         },
         "该联系人已被删除，无法再添加内容", "SELECT COUNT(*) FROM ProjectContact WHERE deleted_at IS NULL"},
        {"create_note", [&](const Parents& p) { return note_link("contact", p.contact); },
         "该联系人已被删除，无法再添加内容", "SELECT COUNT(*) FROM Note"},
        {"create_note", [&](const Parents& p) { return note_link("interaction", p.interaction); },
         "该互动已被删除，无法再添加内容", "SELECT COUNT(*) FROM Note"},
    };
    // The live call in each pass adds rows, so `before` is re-read at the top of every pass rather
    // than taken once.
    for (const Call& c : calls) {
        SCOPED_TRACE(std::string(c.name) + " " + c.refusal);
        const int64_t before = count(c.rows);
        EXPECT_EQ(err(c.name, c.args(gone)), c.refusal);
        EXPECT_EQ(count(c.rows), before);
        ok(c.name, c.args(live));
        // EXPECT_GT rather than an exact +1, so a call that writes more than one row in the
        // counted table still passes.
        EXPECT_GT(count(c.rows), before);
    }
}

// A note keeps its link to a record deleted since, when it is saved as it
// is; a link it did not have to a deleted record is refused.
TEST_F(DeletedRecordUpdate, ANoteKeepsItsLinkToARecordDeletedSince) {
    // The event is never linked to the note. It exists only to be deleted and then offered as a
    // new link.
    const std::string contact = make("create_contact", R"("nickname":"老李")");
    const std::string event =
        make("create_event", R"("title":"晚饭","type":"meal","start_at":"2027-01-01T10:00:00.000Z")");
    auto note = ok(
        "create_note",
        R"({"input":{"user_id":"local-default","title":"纪要","body":"","entity_links":[{"entity_type":"contact","entity_id":")" +
            contact + "\"}]}}");
    // value() falls back to an empty id if the reply lacks one. The updates below would then fail
    // on that empty id.
    const std::string id = note.value("id", std::string());
    ok("delete_contact", R"({"id":")" + contact + "\"}");
    ok("delete_event", R"({"id":")" + event + "\"}");
    // Left without its closing bracket on purpose: one call closes the array as is, and the other
    // appends an event link before closing it.
    const std::string links = R"([{"entity_type":"contact","entity_id":")" + contact + "\"}";
    // The note's existing link to the now-deleted contact is sent back unchanged, and the save is
    // accepted.
    ok("update_note",
       R"({"input":{"user_id":"local-default","id":")" + id + R"(","title":"纪要二","entity_links":)" + links + "]}}");
    EXPECT_EQ(err("update_note", R"({"input":{"user_id":"local-default","id":")" + id +
                                     R"(","title":"纪要三","entity_links":)" + links +
                                     R"(,{"entity_type":"event","entity_id":")" + event + "\"}]}}"),
              "该日程已被删除，无法再添加内容");
    // The title still reads 纪要二, so the refused save with the extra event link wrote nothing, not
    // even its new title.
    EXPECT_EQ(text("SELECT title FROM Note WHERE id = ?1", {id}), "纪要二");
}

}  // namespace

namespace {

// A page or picker still showing a record deleted elsewhere may move
// another record under it: an update naming a deleted parent the record
// did not have, a deleted tag put on a contact and a picture put on a
// deleted contact are refused in words and write nothing; the same call
// naming a live one goes through.
TEST_F(DeletedRecordUpdate, NothingIsMovedUnderADeletedParent) {
    // A pool with one worker is set up on the app before any call, because the avatar upload runs
    // as a task.
    app_.pool = std::make_shared<tasks::Pool>(1);  // the picture is put on by a task
    // The data directory is made up front, before the upload call that puts the picture on the
    // contact.
    std::filesystem::create_directories(home_.data_dir());
    const Parents live = parents("在", false), gone = parents("删", true);
    // These four records are made with no parent and no tags, so each read starts empty or zero
    // and a successful live call is bound to change it.
    const std::string action = make("create_action", R"("title":"跟进","priority":1)");
    const std::string event =
        make("create_event", R"("title":"见面","type":"meeting","start_at":"2027-02-01T10:00:00.000Z")");
    const std::string interaction =
        make("create_interaction", R"("occurred_at":"2026-01-02T03:04:05.000Z","summary":"喝茶")");
    const std::string contact = make("create_contact", R"("nickname":"老周")");

    struct Call {
        const char* name;
        std::function<std::string(const Parents&)> args;
        const char* refusal;
        // Every read returns text; counts are concatenated with '' so they compare as text like
        // the id reads do. Each read binds `id` as ?1, which for the create and upload rows is the
        // user, not a record.
        const char* read;  // what the call would change, of the record ?1
        std::string id;
    };
    // Curried so one builder can take any parent later. For example, moved(action,
    // "contact_id")("P") gives {"input":{"id":"<action>","contact_id":"P"}}.
    auto moved = [](const std::string& id, const char* field) {
        return [id, field](const std::string& parent) {
            return R"({"input":{"id":")" + id + R"(",")" + field + R"(":")" + parent + "\"}}";
        };
    };
    // Picks one Parents field through a pointer to member, so the same row can be fed from the
    // live set or the deleted set. For example, to(f, &Parents::event) calls f with p.event.
    auto to = [](std::function<std::string(const std::string&)> f, std::string Parents::*which) {
        return [f, which](const Parents& p) { return f(p.*which); };
    };
    // A small inline PNG data URL, enough for upload_avatar to accept with a live contact.
    const std::string picture = "data:image/png;base64,QUJD";
    const Call calls[] = {
        {"update_action", to(moved(action, "contact_id"), &Parents::contact), "该联系人已被删除，无法再添加内容",
         "SELECT COALESCE(contact_id, '') FROM Action WHERE id = ?1", action},
        {"update_action", to(moved(action, "project_id"), &Parents::project), "该项目已被删除，无法再添加内容",
         "SELECT COALESCE(project_id, '') FROM Action WHERE id = ?1", action},
        {"update_event", to(moved(event, "contact_id"), &Parents::contact), "该联系人已被删除，无法再添加内容",
         "SELECT COALESCE(contact_id, '') FROM Event WHERE id = ?1", event},
        {"update_event", to(moved(event, "project_id"), &Parents::project), "该项目已被删除，无法再添加内容",
         "SELECT COALESCE(project_id, '') FROM Event WHERE id = ?1", event},
        {"update_interaction", to(moved(interaction, "contact_id"), &Parents::contact),
         "该联系人已被删除，无法再添加内容", "SELECT COALESCE(contact_id, '') FROM Interaction WHERE id = ?1",
         interaction},
        {"update_interaction", to(moved(interaction, "action_id"), &Parents::action), "该待办已被删除，无法再添加内容",
         "SELECT COALESCE(action_id, '') FROM Interaction WHERE id = ?1", interaction},
        {"update_interaction", to(moved(interaction, "event_id"), &Parents::event), "该日程已被删除，无法再添加内容",
         "SELECT COALESCE(event_id, '') FROM Interaction WHERE id = ?1", interaction},
        {"update_contact",
         [&](const Parents& p) { return R"({"input":{"id":")" + contact + R"(","tag_ids":[")" + p.tag + "\"]}}"; },
         "该标签已被删除，无法再添加内容",
         "SELECT COUNT(*) || '' FROM ContactTag WHERE contact_id = ?1 AND deleted_at IS NULL", contact},
        {"create_contact",
         [&](const Parents& p) {
             // A new contact naming a deleted tag must not be created at all. The matching read
             // counts the user's contacts, not the tag links.
             return R"({"input":{"user_id":"local-default","nickname":"新人","tag_ids":[")" + p.tag + "\"]}}";
         },
         "该标签已被删除，无法再添加内容", "SELECT COUNT(*) || '' FROM Contact WHERE user_id = ?1", "local-default"},
        {"upload_avatar",
         [&](const Parents& p) {
             return R"({"user_id":"local-default","contact_id":")" + p.contact + R"(","data_url":")" + picture + "\"}";
         },
         "该联系人已被删除，无法再添加内容",
         "SELECT COUNT(*) || '|' || (SELECT COUNT(*) FROM Contact WHERE avatar_storage_key IS NOT NULL) FROM Media "
         "WHERE user_id = ?1",
         "local-default"},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(std::string(c.name) + " " + c.refusal);
        const auto before = text(c.read, {c.id});
        ASSERT_TRUE(before.has_value());
        EXPECT_EQ(err(c.name, c.args(gone)), c.refusal);
        EXPECT_EQ(text(c.read, {c.id}), before);
        ok(c.name, c.args(live));
        // EXPECT_NE only checks that something changed. Each read started empty or zero, so any
        // write by the live call passes.
        EXPECT_NE(text(c.read, {c.id}), before);
    }
}

// A deleted event's participants keep the roles they had: a role set from
// a page still open on it is refused as an edit of the event.
TEST_F(DeletedRecordUpdate, ADeletedEventsParticipantKeepsItsRole) {
    const std::string contact = make("create_contact", R"("nickname":"老钱")");
    const std::string event =
        make("create_event", R"("title":"晚饭","type":"meal","start_at":"2027-01-01T10:00:00.000Z")");
    // The role starts as mentioned, so the refused call below would have to change it to organizer
    // to be noticed.
    ok("add_event_participant",
       R"({"eventId":")" + event + R"(","contactId":")" + contact + R"(","role":"mentioned"})");
    const std::string role = R"({"event_id":")" + event + R"(","contact_id":")" + contact +
                             R"(","role":"organizer","user_id":"local-default"})";
    // The read has no deleted_at filter, so the link is found whatever deleting the event did to
    // it.
    const std::string read = "SELECT role FROM EntityLink WHERE from_id = ?1 AND to_id = ?2";
    ok("delete_event", R"({"id":")" + event + "\"}");
    // Changing a role is refused with the edit wording (修改未保存), not the add wording used when a
    // new link is made.
    EXPECT_EQ(err("set_event_participant_role", role), "该日程已被删除，修改未保存");
    EXPECT_EQ(text(read, {event, contact}), "mentioned");
}

// An edit that sends back the parent the record already has, deleted
// since, still holds: the page shows the record with its parent as it is.
TEST_F(DeletedRecordUpdate, AnEditKeepingAParentDeletedSinceHolds) {
    const std::string contact = make("create_contact", R"("nickname":"老孙")");
    // Both records already point at the contact before it is deleted. The updates below resend
    // that same contact_id together with a real change.
    const std::string action =
        make("create_action", R"("title":"回电话","priority":1,"contact_id":")" + contact + "\"");
    const std::string interaction =
        make("create_interaction",
             R"("occurred_at":"2026-01-02T03:04:05.000Z","summary":"喝茶","contact_id":")" + contact + "\"");
    ok("delete_contact", R"({"id":")" + contact + "\"}");
    ok("update_action", R"({"input":{"id":")" + action + R"(","title":"回邮件","contact_id":")" + contact + "\"}}");
    ok("update_interaction",
       R"({"input":{"id":")" + interaction + R"(","summary":"吃饭","contact_id":")" + contact + "\"}}");
    // The new title is saved together with the old contact_id, so resending an unchanged parent
    // that was deleted in the meantime is not refused.
    EXPECT_EQ(text("SELECT title || '|' || contact_id FROM Action WHERE id = ?1", {action}), "回邮件|" + contact);
    EXPECT_EQ(text("SELECT summary FROM Interaction WHERE id = ?1", {interaction}), "吃饭");
}

}  // namespace
