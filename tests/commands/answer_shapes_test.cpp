// The figures and summaries the pages read, as the dispatcher writes them:
// every key, its nesting and its order, for each command that answers a
// count or a summary rather than a record.  And a command name taken by two
// rows stops the program before it answers anything.
#include <gtest/gtest.h>

#include <string>

#include "commands/dispatch.hpp"
#include "commands/people_app.hpp"

namespace {

class AnswerShapes : public peopletest::PeopleApp {};

TEST_F(AnswerShapes, EachFigureAnswersWithItsKeysInOrder) {
    // One contact, one action, one project and one archived event, so the
    // lists and the figures that count them are not all empty.
    auto contact =
        ok("create_contact", R"({"input":{"user_id":"local-default","nickname":"小林","importance":"high"}})");
    const std::string contact_id = contact["id"];
    ok("create_action", R"({"input":{"user_id":"local-default","title":"寄合同","status":"open","priority":2}})");
    auto project = ok("create_project", R"({"input":{"user_id":"local-default","title":"搬家","template":"general"}})");
    const std::string project_id = project["id"];
    auto event = ok(
        "create_event",
        R"({"input":{"user_id":"local-default","title":"旧会","type":"meeting","start_at":"2026-01-05T02:00:00.000Z"}})");
    const std::string event_id = event["id"];
    ok("update_event", R"({"input":{"id":")" + event_id + R"(","archived_at":"2026-01-06T00:00:00.000Z"}})");

    struct Case {
        const char* command;
        std::string args;
        std::string answer;  // the whole JSON text, or "" where only the keys are compared
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"contact_list_counts",
         R"({"p":{"user_id":"local-default"}})",
         R"({"total":1,"importance":{"all":1,"high":1,"medium":0,"low":0},"tags":{"all":1,"untagged":1,"counts":[]}})",
         {}},
        {"keep_in_touch_due",
         R"({"user_id":"local-default","before":"2000-01-01T00:00:00Z"})",
         R"({"items":[],"total":0})",
         {}},
        {"due_actions",
         R"({"user_id":"local-default","before":"2000-01-01T00:00:00Z","now":"2000-01-01T00:00:00Z"})",
         R"({"items":[],"total":0,"overdue":0})",
         {}},
        {"action_board_counts",
         R"({"user_id":"local-default","now":"2000-01-01T00:00:00Z","day_start":"2000-01-01T00:00:00Z"})",
         R"({"groups":{"inbox":{"count":0,"overdue":0},"open":{"count":1,"overdue":0},"waiting":{"count":0,"overdue":0},)"
         R"("done":{"count":0,"overdue":0}},"overdue":0,"done_today":0,"all":1,"priorities":{"0":0,"1":0,"2":1,"3":0}})",
         {}},
        {"project_counts",
         R"({"user_id":"local-default","project_id":")" + project_id + R"(","coming_after":"2000-01-01T00:00:00Z"})",
         R"({"actions":{"total":0,"inbox":0,"open":0,"waiting":0,"done":0},"events":{"total":0,"coming":0}})",
         {}},
        {"project_list_counts",
         R"({"user_id":"local-default"})",
         "",
         {"all", "active", "done", "templates", "matching"}},
        {"list_project_page", R"({"user_id":"local-default"})", "", {"items", "has_more", "cursor"}},
        {"archive_summary",
         R"({"user_id":"local-default"})",
         "",
         {"action_count", "event_count", "project_count", "action_30d", "event_30d", "project_30d"}},
        {"archive_counts", R"({"user_id":"local-default"})", R"({"action":0,"event":1,"project":0})", {}},
        {"list_archived",
         R"({"user_id":"local-default","entity":"event"})",
         R"([{"id":")" + event_id + R"(","title":"旧会","archived_at":"2026-01-06T00:00:00.000Z"}])",
         {}},
        {"note_link_candidates",
         R"({"user_id":"local-default","entity_type":"contact","query":"小林"})",
         R"({"items":[{"id":")" + contact_id +
             R"(","label":"小林","at":null,"detail":null,"archived":false}],"total":1})",
         {}},
        {"bulk_unarchive", R"({"user_id":"local-default","entity":"project"})", R"({"unarchived":0})", {}},
    };
    for (const auto& c : cases) {
        auto answer = ok(c.command, c.args);
        if (!c.answer.empty()) {
            EXPECT_EQ(answer.dump(), c.answer) << c.command;
        } else {
            std::vector<std::string> keys;
            for (auto it = answer.begin(); it != answer.end(); ++it) keys.push_back(it.key());
            EXPECT_EQ(keys, c.keys) << c.command;
        }
    }
}

TEST(CommandTable, ANameTakenTwiceStopsTheProgramNamingIt) {
    auto again = [] { dispatch::Registrar twice{dispatch::call("get_startup_info", [] { return std::string("x"); })}; };
    EXPECT_DEATH(again(), "two rows name the command \"get_startup_info\"");
}

}  // namespace
