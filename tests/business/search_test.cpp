#include "business/search.hpp"

#include "business/work_fixture.hpp"

namespace {

class SearchTest : public worktest::WorkDb {
protected:
    void SetUp() override {
        WorkDb::SetUp();
        contact("c-abc", "abc person");
        contact("c-arch", "abc archived", worktest::kUser, /*archived=*/true);
        contact("c-del", "abc deleted", worktest::kUser, false, /*deleted=*/true);
        exec(
            "INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', 'c-abc', "
            "'tag-seed-friend')");
        interaction("i1", "talked about ABC", "c-abc", std::nullopt, std::nullopt);
        event("e1", "abc launch", "c-abc", std::nullopt);
        event("e2", "abc old", std::nullopt, std::nullopt, worktest::kUser, /*archived=*/true);
        exec("INSERT INTO Action (id, user_id, title, updated_at) VALUES ('a1', 'local-default', 'abc call', 'x')");
        exec(
            "INSERT INTO Action (id, user_id, title, updated_at, archived_at) VALUES ('a2', 'local-default', "
            "'abc done', 'x', 'y')");
        exec(
            "INSERT INTO Project (id, user_id, title, template, stage, created_at, updated_at, archived_at) VALUES "
            "('p1', 'local-default', 'abc deal', 'sales', '线索', 'x', 'x', 'y')");
        std::string body(300, 'x');
        body += "abc";
        exec(
            "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES ('n1', 'local-default', "
            "'note', ?1, 'x', 'x')",
            {body});
        // Distinct order keys inside each kind.
        exec("UPDATE Contact SET updated_at = '2000-01-01T00:00:00.000Z' WHERE id = 'c-arch'");
        exec("UPDATE Event SET start_at = '2030-01-01T00:00:00.000Z' WHERE id = 'e2'");
        exec("UPDATE Action SET due_at = '2030-01-01' WHERE id = 'a2'");
        exec(
            "INSERT INTO Note (id, user_id, title, body, created_at, updated_at, deleted_at) VALUES ('n2', "
            "'local-default', 'abc', '', 'x', 'x', 'y')");
    }
    std::string ids(const jsonutil::OJson& r) {
        std::string out;
        for (const char* kind : {"contacts", "interactions", "events", "actions", "projects", "notes"}) {
            out += std::string(kind) + ":";
            for (auto& x : r[kind]) out += x["id"].get<std::string>() + ",";
            out += " ";
        }
        return out;
    }
};

TEST_F(SearchTest, SixKindsWithArchivedFilter) {
    auto all = ok("search", R"({"user_id":"local-default","query":"abc"})");
    EXPECT_EQ(ids(all), "contacts:c-abc,c-arch, interactions:i1, events:e1,e2, actions:a1,a2, projects:p1, notes:n1, ");
    EXPECT_TRUE(all["contacts"][0]["tags"].empty());  // tags are not loaded
    EXPECT_EQ(all["notes"][0]["body"], std::string(200, 'x'));
    EXPECT_EQ(all["interactions"][0]["contact_nickname"], "abc person");
    EXPECT_EQ(all["events"][0]["contact_nickname"], "abc person");

    auto current = ok("search", R"({"user_id":"local-default","query":"abc","include_archived":false})");
    EXPECT_EQ(ids(current), "contacts:c-abc,c-arch, interactions:i1, events:e1, actions:a1, projects: notes:n1, ");
    auto nulls = ok("search", R"({"user_id":"local-default","query":"abc","include_archived":null,"limit":null})");
    EXPECT_EQ(ids(nulls), ids(all));
}

TEST_F(SearchTest, PatternsAndLimits) {
    struct Case {
        const char* args;
        const char* want;
    } cases[] = {
        {R"("query":"a_c")",
         "contacts:c-abc,c-arch, interactions:i1, events:e1,e2, actions:a1,a2, projects:p1, notes:n1, "},
        {R"("query":"ABC","limit":1)",
         "contacts:c-abc, interactions:i1, events:e1, actions:a1, projects:p1, notes:n1, "},
        {R"("query":"abc","limit":0)", "contacts: interactions: events: actions: projects: notes: "},
        {R"("query":"%","limit":-1)",
         "contacts:c-abc,c-arch, interactions:i1, events:e1,e2, actions:a1,a2, projects:p1, notes:n1, "},
        {R"("query":"zzz")", "contacts: interactions: events: actions: projects: notes: "},
    };
    for (const auto& c : cases) {
        auto r = ok("search", std::string(R"({"user_id":"local-default",)") + c.args + "}");
        EXPECT_EQ(ids(r), c.want) << c.args;
    }
    EXPECT_EQ(ids(ok("search", R"({"user_id":"someone","query":""})")),
              "contacts: interactions: events: actions: projects: notes: ");
}

// The counts of a search are the number of rows each kind has for the
// query, whatever the page's limit: the same as a search without a limit.
TEST_F(SearchTest, CountsEveryMatchingRow) {
    for (int i = 0; i < 30; ++i)
        interaction("many-" + std::to_string(i), "abc again " + std::to_string(i), "c-abc", std::nullopt, std::nullopt);
    struct Case {
        const char* args;
        const char* want;
    } cases[] = {
        {R"("query":"abc")", R"({"contacts":2,"interactions":31,"events":2,"actions":2,"projects":1,"notes":1})"},
        {R"("query":"abc","include_archived":false)",
         R"({"contacts":2,"interactions":31,"events":1,"actions":1,"projects":0,"notes":1})"},
        {R"("query":"ab")", R"({"contacts":2,"interactions":31,"events":2,"actions":2,"projects":1,"notes":1})"},
        {R"("query":"again 1")", R"({"contacts":0,"interactions":11,"events":0,"actions":0,"projects":0,"notes":0})"},
        {R"("query":"zzz")", R"({"contacts":0,"interactions":0,"events":0,"actions":0,"projects":0,"notes":0})"},
    };
    for (const auto& c : cases) {
        const std::string args = std::string(R"({"user_id":"local-default",)") + c.args;
        auto counts = ok("search_counts", args + "}");
        EXPECT_EQ(jsonutil::dump(counts), c.want) << c.args;
        auto whole = ok("search", args + R"(,"limit":-1})");
        for (const char* kind : {"contacts", "interactions", "events", "actions", "projects", "notes"})
            EXPECT_EQ(counts[kind], whole[kind].size()) << c.args << " " << kind;
    }
    EXPECT_EQ(ok("search", R"({"user_id":"local-default","query":"abc"})")["interactions"].size(), 20u);
}

}  // namespace
