// The work-side commands end to end through the headless driver: the page's
// texts for a typical session of projects, notes, tags and the graph.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "support/temp_home.hpp"

namespace {

// Splits the driver's output into lines and keeps only command replies. A line beginning with
// {"event" or {"notification" is dropped, so pushed messages can fall anywhere without shifting
// reply i away from input line i. rfind at position 0 works as a prefix test.
std::vector<std::string> lines(const std::string& out) {
    std::vector<std::string> v;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("{\"event\"", 0) != 0 && l.rfind("{\"notification\"", 0) != 0) v.push_back(l);
    return v;
}

// Each input line is a command name followed by its JSON arguments. The session covers template
// lookups, rows that do not exist, arguments of the wrong type and empty results, and expects
// exactly one reply per line, in input order.
TEST(WorkCommands, DriverSessionTexts) {
    testsupport::TempHome home;
    const std::string input =
        "list_project_stages {\"template\":\"product_dev\"}\n"
        "list_project_stages {\"template\":\"Sales\"}\n"
        "create_project {\"input\":{\"user_id\":\"local-default\",\"title\":\"x\",\"template\":\"event_prep\"}}\n"
        "update_project {\"input\":{\"id\":\"nope\"}}\n"
        "create_note {\"input\":{\"user_id\":\"local-default\",\"title\":\"t\",\"body\":\"b\",\"entity_links\":null}}\n"
        "create_note {\"input\":{\"user_id\":\"local-default\",\"title\":\"t\",\"body\":\"b\","
        "\"entity_links\":[{\"entity_type\":\"tag\",\"entity_id\":\"x\"}]}}\n"
        "list_notes {\"input\":{\"user_id\":\"local-default\"}}\n"
        "get_note {\"input\":{\"id\":\"missing\"}}\n"
        "entity_graph {\"input\":{\"user_id\":\"local-default\",\"entity_type\":\"Contact\",\"entity_id\":\"c\"}}\n"
        "entity_graph "
        "{\"input\":{\"user_id\":\"local-default\",\"entity_type\":\"tag\",\"entity_id\":\"tag-seed-friend\"}}\n"
        "add_project_contact {\"input\":{\"project_id\":\"p\",\"contact_id\":\"c\"}}\n"
        "delete_setting {\"user_id\":\"local-default\",\"key\":\"none\"}\n"
        "search {\"user_id\":\"local-default\",\"query\":\"nothing-matches\"}\n"
        "list_actions {\"user_id\":\"local-default\",\"limit\":1.5}\n";
    // Starts at -1 so that a run which never reports an exit status cannot pass the check that it
    // is 0.
    int status = -1;
    auto out = lines(testsupport::run_driver(home.path(), input, &status));
    EXPECT_EQ(status, 0);
    // One entry per input line: ok wraps a result and err a message. The null entity_links and the
    // 1.5 limit are refused while the arguments are decoded, and the text names both the argument
    // and the command. The event_prep template, unknown to create_project, shows up inside an
    // invalid-parameter message.
    std::vector<std::string> want = {
        R"({"ok":["立项","设计","开发","发布","推广","终止"]})",
        R"({"err":"unknown template: Sales"})",
        R"({"err":"Invalid parameter name: unknown template: event_prep"})",
        R"({"err":"Query returned no rows"})",
        R"({"err":"invalid args `input` for command `create_note`: invalid type: null, expected a sequence"})",
        R"({"err":"不支持的关联实体类型: tag"})",
        R"({"ok":[[],false]})",
        R"({"ok":null})",
        R"({"err":"Contact not found or not owned by user"})",
        R"({"ok":{"center_type":"tag","center_id":"tag-seed-friend","depth":1,"nodes":[{"id":"tag-seed-friend",)"
        R"("entity_type":"tag","label":"朋友","is_center":true}],"edges":[]}})",
        R"({"err":"Invalid parameter name: project p not found: Query returned no rows"})",
        R"({"ok":null})",
        R"({"ok":{"contacts":[],"interactions":[],"events":[],"actions":[],"projects":[],"notes":[]}})",
        R"({"err":"invalid args `limit` for command `list_actions`: invalid type: floating point `1.5`, expected i64"})",
    };
    // Checked first so that a missing or extra reply stops the test before the loop indexes past
    // either vector.
    ASSERT_EQ(out.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(out[i], want[i]) << "line " << i;
}

}  // namespace
