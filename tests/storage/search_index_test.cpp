// The text-search index: every write path keeps it in step with its tables,
// pulled rows wait for it and then join it, and the start-up migration
// builds or rebuilds it once.  (Its answers against the plain statements
// over a large generated set: search_index_answers_test.cpp.)
#include "storage/search_index_fixture.hpp"

namespace {

TEST_F(SearchIndex, StaysInStepThroughEveryWritePath) {
    // Commands: create, update, soft delete.
    auto c = ok("create_contact", R"({"input":{"user_id":"local-default","nickname":"翡翠王","name":"Jade King",
                "company":"Acme","email":"jade@example.com","phone":"+86 139"}})");
    const std::string id = c["id"];
    EXPECT_EQ(drift(), "");
    EXPECT_THAT(found("contacts", "翡翠王"), testing::ElementsAre(id));
    EXPECT_THAT(found("contacts", "翡"), testing::ElementsAre(id));
    ok("update_contact", R"({"input":{"id":")" + id + R"(","nickname":"青松","name":"Pine"}})");
    EXPECT_EQ(drift(), "");
    EXPECT_TRUE(found("contacts", "翡翠王").empty());
    EXPECT_THAT(found("contacts", "青松"), testing::ElementsAre(id));
    EXPECT_THAT(found("contacts", "pIN"), testing::ElementsAre(id));
    ok("delete_contact", R"({"id":")" + id + R"("})");
    EXPECT_EQ(drift(), "");
    EXPECT_TRUE(found("contacts", "青松").empty());

    // Sync apply: the contact restored and renamed, a note inserted, then updated.
    const auto contact_row = [&](const char* nickname) {
        return nlohmann::json{{"id", id},
                              {"user_id", "acct"},
                              {"nickname", nickname},
                              {"importance", "medium"},
                              {"created_at", "2026-01-01T00:00:00.000Z"},
                              {"last_interaction_at", "2026-01-01T00:00:00.000Z"},
                              {"updated_at", "2099-03-01T00:00:00.000Z"},
                              {"deleted_at", nullptr}};
    };
    apply("contact", "UPDATE", contact_row("云杉"));
    EXPECT_EQ(drift(), "");
    EXPECT_THAT(found("contacts", "云杉"), testing::ElementsAre(id));
    EXPECT_TRUE(found("contacts", "青松").empty());
    const auto note_row = [](const char* body) {
        return nlohmann::json{{"id", "n-sync"},
                              {"user_id", "acct"},
                              {"title", "同步笔记"},
                              {"body", body},
                              {"created_at", "2026-01-01T00:00:00.000Z"},
                              {"updated_at", "2026-03-01T00:00:00.000Z"}};
    };
    apply("note", "INSERT", note_row("第一版 alpha"));
    apply("note", "UPDATE", note_row("第二版 beta"));
    EXPECT_EQ(drift(), "");
    EXPECT_THAT(found("notes", "beta"), testing::ElementsAre("n-sync"));
    EXPECT_TRUE(found("notes", "alpha").empty());
    apply("note", "DELETE", note_row("第二版 beta"));
    EXPECT_EQ(drift(), "");

    // Note import from a Markdown file, then its re-import as an update.
    auto file = home_.path() / "导入.md";
    std::ofstream(file) << "# 标题\n\n导入的正文 gamma\n";
    auto imported = ok("md_import_to_library",
                       nlohmann::json{{"input", {{"user_id", worktest::kUser}, {"path", file.string()}}}}.dump());
    EXPECT_EQ(drift(), "");
    EXPECT_EQ(found("notes", "gamma").size(), 1u);
    std::ofstream(file, std::ios::trunc) << "# 标题\n\n改过的正文 delta\n";
    ok("md_import_to_library",
       nlohmann::json{{"input", {{"user_id", worktest::kUser}, {"path", file.string()}, {"mode", "update"}}}}.dump());
    EXPECT_EQ(drift(), "");
    EXPECT_EQ(found("notes", "delta").size(), 1u);
    EXPECT_TRUE(found("notes", "gamma").empty());

    // Plain statements of any other path: the triggers see them too.
    exec("UPDATE Interaction SET summary = 'x' WHERE 0");
    interaction("i-raw", "原始 SQL 写入", std::nullopt, std::nullopt, std::nullopt);
    exec("UPDATE Interaction SET summary = '改写' WHERE id = 'i-raw'");
    exec("DELETE FROM Interaction WHERE id = 'i-raw'");
    EXPECT_EQ(drift(), "");
}

TEST_F(SearchIndex, PulledRowsWaitForTheIndexThenJoinIt) {
    rows_before_pull();
    pull(pulled_pages());
    release();
    // Every row the pull wrote is pending (the deleted note too: only its
    // deleted_at changed), none reached the index, and the flag is clear.
    EXPECT_EQ(pending(), 150 + 1 + 1 + 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM perf_search_pending WHERE kind = 'Note'"), 151);
    EXPECT_EQ(count("SELECT deferring FROM perf_search_state"), 0);
    EXPECT_NE(drift(), "");
    expect_pulled_rows_found();

    // A command on a pending row indexes nothing yet; the row stays pending.
    ok("update_contact", R"({"input":{"id":"c-old","nickname":"更新的朋友"}})");
    EXPECT_THAT(found("contacts", "更新的"), testing::ElementsAre("c-old"));
    EXPECT_EQ(pending(), 153);

    auto indexed = search_index::catch_up(conn());
    ASSERT_TRUE(indexed.ok()) << indexed.error().to_text();
    EXPECT_EQ(*indexed, 153);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(drift(), "");
    EXPECT_THAT(found("contacts", "更新的"), testing::ElementsAre("c-old"));
    EXPECT_TRUE(found("contacts", "新朋友").empty());
    ok("update_contact", R"({"input":{"id":"c-old","nickname":"新朋友"}})");
    EXPECT_EQ(drift(), "");
    expect_pulled_rows_found();
    // Once caught up, nothing more to do.
    indexed = search_index::catch_up(conn());
    ASSERT_TRUE(indexed.ok());
    EXPECT_EQ(*indexed, 0);
}

TEST_F(SearchIndex, AStartAfterAnInterruptedPassIndexesWhatThePullLeft) {
    rows_before_pull();
    pull(pulled_pages());
    ASSERT_EQ(pending(), 153);
    // The pass ends here (a crash, a stop): the list is in the file.
    reopen();
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(drift(), "");
    expect_pulled_rows_found();
}

TEST_F(SearchIndex, MigrationBuildsItForAnExistingFileOnce) {
    fill();
    const auto path = (home_.path() / "work.db").string();
    {
        // A file of an older program: no index, rows written without it.
        ASSERT_TRUE(search_index::drop(conn()).ok());
        exec(
            "INSERT INTO Contact (id, user_id, nickname, importance, created_at, updated_at) VALUES ('c-old', "
            "'local-default', '旧文件里的人', 'medium', 'x', 'x')");
        EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'perf_search%'"), 0);
    }
    release();
    app_.database.reset();
    auto reopened = db::Database::open_at(path);
    ASSERT_TRUE(reopened.ok()) << reopened.error().to_text();
    app_.database = *reopened;
    EXPECT_EQ(drift(), "");
    EXPECT_THAT(found("contacts", "旧文件"), testing::ElementsAre("c-old"));

    // Up to date: a second run changes nothing.
    const int64_t before = sqlite3_total_changes(conn().handle());
    ASSERT_TRUE(search_index::ensure(conn()).ok());
    EXPECT_EQ(sqlite3_total_changes(conn().handle()), before);

    // A table rebuilt by a migration step loses its triggers: the next run
    // makes the index again, in step.
    exec(
        "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES ('n-kept', 'local-default', "
        "'t', 'b', 'x', 'x')");
    exec("DROP TRIGGER perf_search_note_update");
    exec("UPDATE Note SET body = '触发器不在时写的' WHERE id = 'n-kept'");
    ASSERT_TRUE(search_index::ensure(conn()).ok());
    EXPECT_EQ(drift(), "");
    EXPECT_THAT(found("notes", "触发器不在"), testing::ElementsAre("n-kept"));
}

TEST_F(SearchIndex, AFileOfThePreviousDefinitionsIsRebuiltOnce) {
    fill();
    // The previous program's index: no pending list, no state, triggers
    // that always index at once.
    exec("DROP TABLE perf_search_pending");
    exec("DROP TABLE perf_search_state");
    exec("DROP TRIGGER perf_search_note_insert");
    exec(
        "CREATE TRIGGER \"perf_search_note_insert\" AFTER INSERT ON \"Note\" BEGIN INSERT INTO "
        "\"perf_search_note\" (rowid, \"title\", \"body\") VALUES (new.rowid, new.\"title\" || char(1, 1), "
        "new.\"body\" || char(1, 1)); END");
    exec(
        "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES ('n-prev', 'local-default', "
        "'旧版', '旧版程序写的 epsilon', 'x', 'x')");
    reopen();
    EXPECT_EQ(drift(), "");
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM perf_search_state WHERE id = 1 AND deferring = 0"), 1);
    EXPECT_THAT(found("notes", "epsilon"), testing::ElementsAre("n-prev"));
    // The rebuilt triggers defer.
    write_deferred();
    EXPECT_GT(pending(), 0);
    const int64_t before = sqlite3_total_changes(conn().handle());
    ASSERT_TRUE(search_index::ensure(conn()).ok());
    EXPECT_EQ(sqlite3_total_changes(conn().handle()), before);
    EXPECT_GT(pending(), 0);  // only a rebuild clears the list
    ASSERT_TRUE(search_index::catch_up(conn()).ok());
    EXPECT_EQ(drift(), "");
}

}  // namespace
