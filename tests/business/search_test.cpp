#include "business/search.hpp"

#include <sqlite3.h>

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

// A time that names no instant ("now" in any case among them, which names
// only the moment of reading) is listed with the missing ones, by its text;
// writing it is never refused for the order a search keeps.
TEST_F(SearchTest, TimesNamingNoInstantListWithTheMissingOnes) {
    ok("create_interaction", R"({"input":{"user_id":"local-default","occurred_at":"now","summary":"abc said now"}})");
    auto made = text("SELECT id FROM Interaction WHERE summary = 'abc said now'");
    ASSERT_TRUE(made.has_value());
    exec(
        "INSERT INTO Interaction (id, user_id, occurred_at, summary, source, created_at) VALUES ('i-NOW', "
        "'local-default', 'NOW', 'abc upper', 'manual', 'x'), ('i-soon', 'local-default', 'soon', 'abc soon', "
        "'manual', 'x')");
    exec("UPDATE Event SET start_at = 'Now' WHERE id = 'e1'");
    exec("UPDATE Note SET updated_at = 'now' WHERE id = 'n1'");
    auto r = ok("search", R"({"user_id":"local-default","query":"abc"})");
    std::vector<std::string> interactions, events;
    for (auto& x : r["interactions"]) interactions.push_back(x["id"].get<std::string>());
    for (auto& x : r["events"]) events.push_back(x["id"].get<std::string>());
    // Newest first, then the texts without an instant from the greatest.
    EXPECT_EQ(interactions, (std::vector<std::string>{"i1", "i-soon", *made, "i-NOW"}));
    // Earliest first, the start without an instant last.
    EXPECT_EQ(events, (std::vector<std::string>{"e2", "e1"}));
    ASSERT_EQ(r["notes"].size(), 1u);
    EXPECT_EQ(r["notes"][0]["updated_at"], "now");
}

// The statements a search runs, as SQLite plans them on a file without
// statistics: the first rows of a kind walk its order index and stop at the
// limit (no sort of every match); the index's candidates are read by rowid.
TEST_F(SearchTest, FirstRowsWalkTheKindsOrderAndCandidatesAreReadByRowid) {
    std::vector<std::string> ran;
    auto keep = [](unsigned, void* into, void*, void* sql) {
        static_cast<std::vector<std::string>*>(into)->push_back(static_cast<const char*>(sql));
        return 0;
    };
    ASSERT_EQ(sqlite3_trace_v2(conn().handle(), SQLITE_TRACE_STMT, keep, &ran), SQLITE_OK);
    for (const char* query : {"%", "abc"})
        for (bool archived : {true, false})
            ASSERT_TRUE(business::search::search(conn(), worktest::kUser, query, 20, archived).ok());
    sqlite3_trace_v2(conn().handle(), 0, nullptr, nullptr);

    int walked = 0, by_rowid = 0;
    for (const auto& sql : ran) {
        if (sql.find("LIMIT ?3") == std::string::npos) continue;  // the planning's own probes
        auto st = conn().prepare("EXPLAIN QUERY PLAN " + sql);
        ASSERT_TRUE(st.ok()) << sql;
        std::string plan;
        while (*st->step()) plan += st->text_at(3).value_or("") + "\n";
        EXPECT_EQ(plan.find("TEMP B-TREE FOR ORDER BY") == std::string::npos,
                  sql.find(" NOT INDEXED") == std::string::npos)
            << sql << "\n"
            << plan;
        if (sql.find(" NOT INDEXED") == std::string::npos) {
            EXPECT_NE(plan.find("USING INDEX perf_search_order_"), std::string::npos) << sql << "\n" << plan;
            ++walked;
        } else {
            EXPECT_NE(plan.find("USING INTEGER PRIMARY KEY (rowid=?)"), std::string::npos) << sql << "\n" << plan;
            ++by_rowid;
        }
    }
    EXPECT_EQ(walked, 12);    // "%": six kinds, with and without archived rows
    EXPECT_EQ(by_rowid, 12);  // "abc" likewise
}

// The order indexes serve the search alone: a statement that looks a
// user's rows up (the interactions list, a count) never takes one and reads
// the rows in its random order.
TEST_F(SearchTest, LookupsByUserNeverTakeTheSearchOrderIndexes) {
    for (const char* table : {"Contact", "Interaction", "Event", "Action", "Project", "Note"}) {
        auto st =
            conn().prepare(std::string("EXPLAIN QUERY PLAN SELECT * FROM \"") + table +
                           "\" WHERE user_id = ?1 AND deleted_at IS NULL ORDER BY julianday(created_at) DESC LIMIT 50");
        ASSERT_TRUE(st.ok()) << table;
        std::string plan;
        while (*st->step()) plan += st->text_at(3).value_or("") + "\n";
        EXPECT_EQ(plan.find("perf_search_order_"), std::string::npos) << table << "\n" << plan;
    }
}

}  // namespace
