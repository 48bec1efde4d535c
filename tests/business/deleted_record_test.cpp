// An edit sent for a record deleted while its page was open — here or on
// another device, whose deletion a sync pass brought — is refused in words
// and leaves the deleted row as it was, for every record a page edits.
#include <gtest/gtest.h>

#include <string>

#include "work_fixture.hpp"

namespace {

using worktest::WorkDb;

class DeletedRecordUpdate : public WorkDb {
protected:
    // Makes the record by its create command and gives back its id.
    std::string make(const std::string& create, const std::string& input) {
        auto made = ok(create, R"({"input":{"user_id":"local-default",)" + input + "}}");
        return made.contains("id") ? made["id"].get<std::string>() : std::string();
    }
};

struct Case {
    const char* kind;
    const char* create;
    const char* input;   // the create input's fields beside user_id
    const char* remove;  // the delete command (every one takes "id")
    const char* update;
    const char* change;  // the update input's fields beside id
    const char* table;
    const char* column;  // a column the update would have written
    const char* refusal;
};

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
        const std::string id = make(c.create, c.input);
        ASSERT_FALSE(id.empty());
        const std::string update = std::string(R"({"input":{"id":")") + id + "\"," + c.change + "}}";
        const std::string read =
            std::string("SELECT ") + c.column + " || '|' || COALESCE(" +
            (std::string(c.kind) == "interaction" || std::string(c.kind) == "reminder" ? "deleted_at" : "updated_at") +
            ", '') FROM " + c.table + " WHERE id = ?1";

        ok(c.remove, R"({"id":")" + id + "\"}");
        const auto before = text(read, {id});
        ASSERT_TRUE(before.has_value());
        EXPECT_EQ(err(c.update, update), c.refusal);
        EXPECT_EQ(text(read, {id}), before);
    }
}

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

}  // namespace
