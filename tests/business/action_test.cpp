/*
 * Tests the action commands by calling them by name with JSON arguments through the WorkDb
 * fixture, reading results with ok and error texts with err, and checking stored rows with direct
 * SQL through count, text and exec. The cases cover defaults and foreign keys on create, list
 * order, filters and limits, and how unknown statuses are read and written as inbox. They also
 * cover how update treats null, "" and absent fields, the archive interaction with its copied note
 * links, which joined names show, and soft, repeatable deletes.
 */
#include "business/action.hpp"

#include "business/work_fixture.hpp"

namespace {

// Every helper works as user local-default on the fixture's database.
class ActionTest : public worktest::WorkDb {
protected:
    // Returns "" when the created action has no id.
    std::string create(const std::string& fields) {
        auto a = ok("create_action", R"({"input":{"user_id":"local-default",)" + fields + "}}");
        return a.contains("id") ? a["id"].get<std::string>() : std::string();
    }
    jsonutil::OJson update(const std::string& id, const std::string& fields) {
        // Empty fields send only the id, which still counts as an update.
        return ok("update_action", R"({"input":{"id":")" + id + "\"" + (fields.empty() ? "" : "," + fields) + "}}");
    }
    // Archive interactions are tied to their action through source_ref.
    int64_t archive_interactions(const std::string& id) {
        return count("SELECT COUNT(*) FROM Interaction WHERE source = 'archive' AND source_ref = ?1", {id});
    }
};

TEST_F(ActionTest, CreateDefaultsAndForeignKeys) {
    auto a = ok("create_action", R"({"input":{"user_id":"local-default","title":"call"}})");
    EXPECT_EQ(a["status"], "inbox");
    EXPECT_EQ(a["priority"], 0);
    EXPECT_TRUE(a["completed_at"].is_null());
    EXPECT_TRUE(a["archived_at"].is_null());
    EXPECT_EQ(a["created_at"], a["updated_at"]);
    EXPECT_FALSE(a.contains("contact_nickname"));
    EXPECT_FALSE(a.contains("project_title"));

    // An empty status is stored as inbox.
    EXPECT_EQ(ok("create_action", R"({"input":{"user_id":"local-default","title":"t","status":""}})")["status"],
              "inbox");
    // Both an unknown contact and an unknown user are refused by the foreign key.
    EXPECT_EQ(err("create_action", R"({"input":{"user_id":"local-default","title":"t","contact_id":"nobody"}})"),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(err("create_action", R"({"input":{"user_id":"ghost","title":"t"}})"), "FOREIGN KEY constraint failed");
    // Only the two creates above that succeeded are stored.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Action"), 2);
}

TEST_F(ActionTest, CreateStoresTheGivenCompletionTime) {
    struct Case {
        const char* fields;
        const char* want;  // "" for null
    } cases[] = {
        {R"("status":"done","completed_at":"2026-12-05T06:30:00.000Z")", "2026-12-05T06:30:00.000Z"},
        {R"("status":"done","completed_at":null)", ""},
        {R"("status":"done")", ""},
    };
    for (const auto& k : cases) {
        auto a =
            ok("create_action", std::string(R"({"input":{"user_id":"local-default","title":"t",)") + k.fields + "}}");
        // An empty want means completed_at must come back null.
        if (*k.want)
            EXPECT_EQ(a["completed_at"], k.want) << k.fields;
        else
            EXPECT_TRUE(a["completed_at"].is_null()) << k.fields;
        EXPECT_EQ(a["status"], "done");
    }
    // A completion time of the wrong type is refused, nothing stored.
    auto before = count("SELECT COUNT(*) FROM Action");
    // A number for completed_at is refused, and the count shows no row was written.
    EXPECT_FALSE(err("create_action", R"({"input":{"user_id":"local-default","title":"t","completed_at":5}})").empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM Action"), before);
}

// Order: actions with no due date first, then due_at ascending, then higher priority first on the
// same date. Archived actions are hidden by default, deleted ones always.
TEST_F(ActionTest, ListOrderFiltersAndLimits) {
    contact("c1", "Ann");
    auto id = [&](const char* title, const char* extra) {
        return create(std::string(R"("title":")") + title + "\"" + extra);
    };
    id("late", R"(,"due_at":"2024-05-02","priority":9)");
    id("early-low", R"(,"due_at":"2024-05-01","priority":1)");
    id("early-high", R"(,"due_at":"2024-05-01","priority":5,"status":"done","contact_id":"c1")");
    id("none", "");
    auto archived = id("archived", R"(,"due_at":"2024-04-01")");
    exec("UPDATE Action SET archived_at = '2024-06-01' WHERE id = ?1", {archived});
    auto deleted = id("deleted", "");
    ok("delete_action", R"({"id":")" + deleted + R"("})");

    auto titles = [&](const std::string& extra) {
        std::string out;
        for (auto& a : ok("list_actions", R"({"user_id":"local-default")" + extra + "}"))
            out += a["title"].get<std::string>() + " ";
        return out;
    };
    struct Case {
        const char* extra;
        // "true" and "1" select only archived and "all" selects both, while "TRUE" acts like no
        // filter. An empty status matches nothing; limit 0 gives none, -1 gives no limit.
        const char* want;
    } cases[] = {
        {"", "none early-high early-low late "},
        {R"(,"archived":"true")", "archived "},
        {R"(,"archived":"1")", "archived "},
        {R"(,"archived":"all")", "none archived early-high early-low late "},
        {R"(,"archived":"TRUE")", "none early-high early-low late "},
        {R"(,"archived":null,"limit":null)", "none early-high early-low late "},
        {R"(,"status":"done")", "early-high "},
        {R"(,"contact_id":"c1")", "early-high "},
        {R"(,"status":"")", ""},
        {R"(,"limit":0)", ""},
        {R"(,"limit":-1)", "none early-high early-low late "},
        {R"(,"limit":2)", "none early-high "},
    };
    for (const auto& c : cases) EXPECT_EQ(titles(c.extra), c.want) << c.extra;
}

// A status outside the six (older data, a pulled row, an old client) is
// inbox everywhere: as read, as written, in the list filter, in what Today
// counts as due and in the board's groups.
TEST_F(ActionTest, UnknownStatusIsInboxOnReadAndWrite) {
    exec(
        "INSERT INTO Action (id, user_id, title, status, due_at, updated_at) "
        "VALUES ('old', 'local-default', 'from sync', 'todo', '2020-01-01T00:00:00.000Z', 'x')");
    EXPECT_EQ(ok("get_action", R"({"id":"old"})")["status"], "inbox");

    struct Case {
        const char* given;
        const char* stored;
    } cases[] = {{"todo", "inbox"},          {"Open", "inbox"},      {"", "inbox"},   {"waiting", "waiting"},
                 {"cancelled", "cancelled"}, {"dropped", "dropped"}, {"done", "done"}};
    for (const auto& c : cases) {
        auto made = create(std::string(R"("title":"t","status":")") + c.given + "\"");
        EXPECT_EQ(count("SELECT COUNT(*) FROM Action WHERE id = ?1 AND status = ?2", {made, std::string(c.stored)}), 1)
            << c.given;
        auto changed = update(made, std::string(R"("status":")") + c.given + "\"");
        EXPECT_EQ(changed["status"], c.stored) << c.given;
        EXPECT_EQ(count("SELECT COUNT(*) FROM Action WHERE id = ?1 AND status = ?2", {made, std::string(c.stored)}), 1)
            << c.given;
        // Deleted so that the later list, due and board checks see only 'old'.
        ok("delete_action", R"({"id":")" + made + R"("})");
    }

    auto listed = ok("list_actions", R"({"user_id":"local-default","status":"inbox"})");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], "old");
    EXPECT_EQ(ok("list_actions", R"({"user_id":"local-default","status":"todo"})").size(), 0u);

    // Today and the board agree: one due action, overdue, in the inbox.
    auto due = ok("due_actions", R"({"user_id":"local-default","before":"2030-01-01T00:00:00.000Z",)"
                                 R"("now":"2026-01-01T00:00:00.000Z"})");
    EXPECT_EQ(due["total"], 1);
    EXPECT_EQ(due["overdue"], 1);
    ASSERT_EQ(due["items"].size(), 1u);
    EXPECT_EQ(due["items"][0]["status"], "inbox");
    // The board's overdue must equal the due list's, both counting 'old'.
    auto board = ok("action_board_counts", R"({"user_id":"local-default","now":"2026-01-01T00:00:00.000Z",)"
                                           R"("day_start":"2025-12-31T16:00:00.000Z"})");
    EXPECT_EQ(board["groups"]["inbox"]["count"], 1);
    EXPECT_EQ(board["overdue"], due["overdue"]);
}

TEST_F(ActionTest, ListDefaultsToAHundred) {
    // 101 rows, one more than the default limit.
    for (int i = 0; i < 101; ++i)
        exec("INSERT INTO Action (id, user_id, title, updated_at) VALUES (?1, 'local-default', 't', 'x')",
             {"a" + std::to_string(i)});
    EXPECT_EQ(ok("list_actions", R"({"user_id":"local-default"})").size(), 100u);
}

TEST_F(ActionTest, UpdateKeepsClearsAndSets) {
    contact("c1", "Ann");
    auto a = create(R"("title":"t","category":"work","due_at":"2024-01-01","contact_id":"c1","priority":3)");
    // A stale updated_at shows that even an empty update refreshes it.
    exec("UPDATE Action SET updated_at = 'old' WHERE id = ?1", {a});
    auto same = update(a, "");
    EXPECT_NE(same["updated_at"], "old");
    EXPECT_EQ(same["category"], "work");
    EXPECT_EQ(same["contact_nickname"], "Ann");

    // null clears an optional column and keeps a required one; "" is stored as "".
    auto r = update(a, R"("due_at":null,"category":"","title":null,"status":null,"priority":null,"contact_id":null)");
    EXPECT_TRUE(r["due_at"].is_null());
    EXPECT_EQ(r["category"], "");
    EXPECT_EQ(r["title"], "t");
    // null keeps status and priority as they were.
    EXPECT_EQ(r["status"], "inbox");
    EXPECT_EQ(r["priority"], 3);
    EXPECT_TRUE(r["contact_id"].is_null());
    EXPECT_FALSE(r.contains("contact_nickname"));

    // A missing or unknown id finds no row, and an archived_at given with no row writes no
    // interaction.
    EXPECT_EQ(err("update_action", R"({"input":{"title":"x"}})"), "Query returned no rows");
    EXPECT_EQ(err("update_action", R"({"input":{"id":"nope","archived_at":"2024-01-01"}})"), "Query returned no rows");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Interaction"), 0);

    // A deleted action is refused in words and left as it was.
    ok("delete_action", R"({"id":")" + a + R"("})");
    // The edit is refused and the title stays "t".
    EXPECT_EQ(err("update_action", R"({"input":{"id":")" + a + R"(","title":"after"}})"), "该待办已被删除，修改未保存");
    EXPECT_EQ(text("SELECT title FROM Action WHERE id = ?1", {a}), "t");
    EXPECT_EQ(err("get_action", R"({"id":")" + a + R"("})"), "Query returned no rows");
}

TEST_F(ActionTest, ArchivingLogsAnInteractionAndCopiesNoteLinks) {
    contact("c1", "Ann");
    auto a = create(R"("title":"send offer","contact_id":"c1")");
    ok("create_note",
       R"({"input":{"user_id":"local-default","title":"n1","body":"","entity_links":[{"entity_type":"action","entity_id":")" +
           a + R"("}]}})");
    ok("create_note",
       R"({"input":{"user_id":"local-default","title":"n2","body":"","entity_links":[{"entity_type":"action","entity_id":")" +
           a + R"("}]}})");

    // The action is archived with a contact and a completion time, which makes one archive
    // interaction.
    auto r = update(a, R"("completed_at":"2024-05-01T08:00:00Z","archived_at":"2024-05-02T08:00:00Z")");
    EXPECT_EQ(r["archived_at"], "2024-05-02T08:00:00Z");
    auto st = conn().prepare(
        "SELECT id, user_id, contact_id, action_id, event_id, occurred_at, channel, summary, source_ref, created_at "
        "FROM Interaction WHERE source = 'archive'");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(*st->step());
    const std::string interaction = *st->text_at(0);
    EXPECT_EQ(st->text_at(1), "local-default");
    EXPECT_EQ(st->text_at(2), "c1");
    EXPECT_EQ(st->text_at(3), a);
    EXPECT_FALSE(st->text_at(4).has_value());
    EXPECT_EQ(st->text_at(5), "2024-05-01T08:00:00Z");  // completed_at wins
    EXPECT_FALSE(st->text_at(6).has_value());
    EXPECT_EQ(st->text_at(7), "send offer");
    EXPECT_EQ(st->text_at(8), a);
    // The interaction's created_at is the action's updated_at from the same update.
    EXPECT_EQ(st->text_at(9), r["updated_at"].get<std::string>());
    EXPECT_FALSE(*st->step());
    // Replacing st drops the open statement before the count queries run.
    st = Error::not_found();
    // Both note links are copied to the interaction, each with a 32-character id.
    EXPECT_EQ(count("SELECT COUNT(*) FROM NoteEntity WHERE entity_type = 'interaction' AND entity_id = ?1 "
                    "AND length(id) = 32",
                    {interaction}),
              2);

    // A new archived_at on an archived action writes nothing more.
    update(a, R"("archived_at":"2024-06-01")");
    // Already archived, so a new archived_at adds no interaction.
    EXPECT_EQ(archive_interactions(a), 1);

    // Un-archive with null, archive again: stored, no failure, no second
    // interaction for the same contact, no duplicated links.
    auto back = update(a, R"("archived_at":null)");
    EXPECT_TRUE(back["archived_at"].is_null());
    auto again = update(a, R"("archived_at":"2024-07-01")");
    EXPECT_EQ(again["archived_at"], "2024-07-01");
    // Re-archiving with the same contact finds the existing interaction, and its links are not
    // copied twice.
    EXPECT_EQ(archive_interactions(a), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM NoteEntity WHERE entity_type = 'interaction'"), 2);

    // Un-archived with "" and re-archived with another contact: a second interaction.
    contact("c2", "Bob");
    update(a, R"("archived_at":"")");
    update(a, R"("archived_at":"2024-08-01","contact_id":"c2")");
    // The contact changed, so a second interaction is made and both links are copied to it: 4 in
    // all.
    EXPECT_EQ(archive_interactions(a), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM NoteEntity WHERE entity_type = 'interaction'"), 4);
}

TEST_F(ActionTest, ArchivingWithoutContactUsesArchivedAt) {
    auto a = create(R"("title":"solo")");
    exec("PRAGMA foreign_keys = OFF");  // an empty-text contact id cannot be written with the key on
    exec("UPDATE Action SET contact_id = '' WHERE id = ?1", {a});
    exec("PRAGMA foreign_keys = ON");
    update(a, R"("archived_at":"2024-05-02")");
    // With no completed_at, occurred_at falls back to archived_at, and the empty contact id is
    // stored as NULL.
    EXPECT_EQ(text("SELECT occurred_at FROM Interaction WHERE source_ref = ?1", {a}), "2024-05-02");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Interaction WHERE source_ref = ?1 AND contact_id IS NULL", {a}), 1);
    // Without a contact, too, archiving again after an un-archive keeps the
    // one archive interaction: its id is the one every device gives it.
    update(a, R"("archived_at":null)");
    update(a, R"("archived_at":"2024-05-03")");
    EXPECT_EQ(archive_interactions(a), 1);
    // The kept interaction still carries the first archive's date.
    EXPECT_EQ(text("SELECT occurred_at FROM Interaction WHERE source_ref = ?1", {a}), "2024-05-02");
}

TEST_F(ActionTest, JoinsOnlyShowTheUsersOwnContactAndProject) {
    exec("INSERT INTO User (id, updated_at) VALUES ('u2', 'x')");
    contact("mine", "Ann");
    // Eve belongs to user u2, not to local-default.
    contact("theirs", "Eve", "u2");
    contact("gone", "Gus");
    auto a1 = create(R"("title":"a1","contact_id":"mine")");
    auto a2 = create(R"("title":"a2","contact_id":"theirs")");
    auto a3 = create(R"("title":"a3","contact_id":"gone")");
    // Its contact deleted since: the action still names it.
    exec("UPDATE Contact SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE id = 'gone'");
    EXPECT_EQ(ok("get_action", R"({"id":")" + a1 + R"("})")["contact_nickname"], "Ann");
    // Another user's contact is not joined, so no nickname appears.
    EXPECT_FALSE(ok("get_action", R"({"id":")" + a2 + R"("})").contains("contact_nickname"));
    // A deleted contact of the same user still gives its nickname.
    EXPECT_EQ(ok("get_action", R"({"id":")" + a3 + R"("})")["contact_nickname"], "Gus");
}

TEST_F(ActionTest, DeleteIsSoftAndRepeatable) {
    auto a = create(R"("title":"t")");
    EXPECT_TRUE(ok("delete_action", R"({"id":")" + a + R"("})").is_null());
    auto first = text("SELECT updated_at FROM Action WHERE id = ?1", {a});
    // The first delete sets deleted_at and updated_at to the same time.
    EXPECT_EQ(text("SELECT deleted_at FROM Action WHERE id = ?1", {a}), first);
    EXPECT_TRUE(ok("delete_action", R"({"id":")" + a + R"("})").is_null());
    // A second delete changes nothing, not even updated_at.
    EXPECT_EQ(text("SELECT updated_at FROM Action WHERE id = ?1", {a}), first);
    // An unknown id gives null, not an error.
    EXPECT_TRUE(ok("delete_action", R"({"id":"missing"})").is_null());
}

}  // namespace
