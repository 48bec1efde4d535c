// Statements kept prepared on a connection: reused by text, handed back
// reset with no bindings left, never lent twice at once, and safe when the
// schema changes under them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "storage/db.hpp"
#include "support/temp_home.hpp"

namespace {

class StatementCache : public ::testing::Test {
protected:
    testsupport::TempDir dir{"cache"};
    db::Connection conn;
    db::Connection other;  // a second connection to the same file, as the sync thread has

    void SetUp() override {
        auto a = db::Connection::open_file((dir / "t.db").string());
        auto b = db::Connection::open_file((dir / "t.db").string());
        ASSERT_TRUE(a.ok() && b.ok());
        conn = std::move(*a);
        other = std::move(*b);
        ASSERT_TRUE(conn.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (id TEXT PRIMARY KEY, a TEXT, b TEXT)").ok());
    }
    void TearDown() override {
        conn = db::Connection();
        other = db::Connection();
    }

    Result<void> put(const std::string& id, std::optional<std::string> a, std::optional<std::string> b) {
        auto st = conn.prepare_cached("INSERT OR REPLACE INTO t (id, a, b) VALUES (?1, ?2, ?3)");
        if (!st) return st.error();
        TRY((*st)->bind(1, id));
        if (a) TRY((*st)->bind(2, *a));
        if (b) TRY((*st)->bind(3, *b));
        return (*st)->run();
    }
    std::string row(const std::string& id) {
        auto st = conn.prepare("SELECT coalesce(a, '-') || '|' || coalesce(b, '-') FROM t WHERE id = ?1");
        EXPECT_TRUE(st.ok());
        EXPECT_TRUE(st->bind(1, id).ok());
        auto r = st->step();
        if (!r || !*r) return "<none>";
        return st->text_at(0).value_or("<NULL>");
    }
};

TEST_F(StatementCache, ReusesByTextAndHandsBackNoBindings) {
    // Each use binds only some parameters: a value left from the use before
    // would show up in the next row.
    struct Case {
        const char* id;
        std::optional<std::string> a, b;
        const char* want;
    } cases[] = {
        {"r1", "x", "y", "x|y"},
        {"r2", std::nullopt, "z", "-|z"},
        {"r3", "w", std::nullopt, "w|-"},
        {"r4", std::nullopt, std::nullopt, "-|-"},
    };
    for (const auto& c : cases) ASSERT_TRUE(put(c.id, c.a, c.b).ok()) << c.id;
    for (const auto& c : cases) EXPECT_EQ(row(c.id), c.want) << c.id;
    EXPECT_EQ(conn.cached_statements(), 1u);
    conn.forget_statements();
    EXPECT_EQ(conn.cached_statements(), 0u);
    ASSERT_TRUE(put("r5", "v", "u").ok());
    EXPECT_EQ(row("r5"), "v|u");
}

TEST_F(StatementCache, SameTextLentTwiceGivesASecondStatement) {
    ASSERT_TRUE(put("a", "1", std::nullopt).ok());
    ASSERT_TRUE(put("b", "2", std::nullopt).ok());
    const char* sql = "SELECT id FROM t ORDER BY id";
    auto outer = conn.prepare_cached(sql);
    ASSERT_TRUE(outer.ok());
    std::vector<std::string> seen;
    while (*(*outer)->step()) {
        // An inner walk of the same text must not disturb the outer one.
        auto inner = conn.prepare_cached(sql);
        ASSERT_TRUE(inner.ok());
        int n = 0;
        while (*(*inner)->step()) ++n;
        EXPECT_EQ(n, 2);
        seen.push_back(*(*outer)->text_at(0));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(conn.cached_statements(), 2u);  // the insert and the select, each kept once
}

TEST_F(StatementCache, AKeptStatementHoldsNothingBetweenUses) {
    ASSERT_TRUE(put("a", "1", std::nullopt).ok());
    ASSERT_TRUE(put("b", "2", std::nullopt).ok());
    {
        // Stopped after its first row: unless reset, the statement would
        // keep its read open and the table busy.
        auto st = conn.prepare_cached("SELECT id FROM t ORDER BY id");
        ASSERT_TRUE(st.ok());
        ASSERT_TRUE(*(*st)->step());
    }
    auto dropped = conn.exec("DROP TABLE t");
    EXPECT_TRUE(dropped.ok()) << dropped.error().to_text();
}

TEST_F(StatementCache, SchemaChangesUnderAKeptStatement) {
    ASSERT_TRUE(put("r1", "x", "y").ok());
    // Another connection rebuilds the table with its columns in another
    // order and one more: the kept insert still fills the named columns.
    ASSERT_TRUE(other
                    .exec("BEGIN; CREATE TABLE t_new (c TEXT, b TEXT, id TEXT PRIMARY KEY, a TEXT);"
                          "INSERT INTO t_new (id, a, b) SELECT id, a, b FROM t; DROP TABLE t;"
                          "ALTER TABLE t_new RENAME TO t; COMMIT")
                    .ok());
    ASSERT_TRUE(put("r2", "p", "q").ok());
    EXPECT_EQ(row("r1"), "x|y");
    EXPECT_EQ(row("r2"), "p|q");
    EXPECT_EQ(*conn.query_int("SELECT COUNT(*) FROM t WHERE c IS NULL"), 2);

    // The table gone: a clear failure, nothing written; back again: it works.
    ASSERT_TRUE(other.exec("DROP TABLE t").ok());
    auto gone = put("r3", "s", "t");
    ASSERT_FALSE(gone.ok());
    EXPECT_NE(gone.error().to_text().find("no such table"), std::string::npos) << gone.error().to_text();
    ASSERT_TRUE(other.exec("CREATE TABLE t (id TEXT PRIMARY KEY, a TEXT, b TEXT)").ok());
    ASSERT_TRUE(put("r3", "s", "t").ok());
    EXPECT_EQ(row("r3"), "s|t");
}

TEST_F(StatementCache, MovedConnectionKeepsItsStatements) {
    ASSERT_TRUE(put("r1", "x", "y").ok());
    db::Connection moved(std::move(conn));
    EXPECT_EQ(moved.cached_statements(), 1u);
    conn = std::move(moved);
    ASSERT_TRUE(put("r2", "p", std::nullopt).ok());
    EXPECT_EQ(row("r2"), "p|-");
    EXPECT_EQ(conn.cached_statements(), 1u);
}

}  // namespace
