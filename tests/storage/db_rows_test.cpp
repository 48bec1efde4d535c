// The row helpers of the db module: reading columns by name with the first
// failure kept, walking rows where a step failure fails the walk, and the
// SET clause of partial updates.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "storage/db.hpp"
#include "support/failing_rows.hpp"

namespace {

// Builds table t with rows a to e. Row c has a NULL name, and rows a and e have a NULL note; the
// tests below rely on this. EXPECT is used rather than ASSERT because gtest's ASSERT returns from
// the function and so fits only void functions.
db::Connection memory_with_rows() {
    auto c = db::Connection::open_memory();
    EXPECT_TRUE(c.ok());
    auto conn = std::move(*c);
    auto made = conn.exec(
        "CREATE TABLE t (id TEXT PRIMARY KEY, name TEXT, n INTEGER, flag INTEGER, note TEXT);"
        "INSERT INTO t VALUES ('a', 'Ann', 1, 1, NULL), ('b', 'Bo', 2, 0, 'x'), ('c', NULL, 3, 0, 'y'),"
        "('d', 'Di', 4, 1, 'z'), ('e', 'Ed', 5, 0, NULL);");
    EXPECT_TRUE(made.ok()) << made.error().to_text();
    return conn;
}

// Mirrors four columns of t. Only name is optional, so only a NULL name can be read without
// failing.
struct Item {
    std::string id;
    std::optional<std::string> name;
    int64_t n = 0;
    bool flag = false;
};

// The chained reads all go through one RowReader, which keeps the first failure it meets. finish
// returns that failure in place of the item, or the item when every read succeeded.
Result<Item> read_item(const db::Statement& row) {
    Item it;
    db::RowReader r(row);
    r.text("id", it.id).opt_text("name", it.name).integer("n", it.n).boolean("flag", it.flag);
    return r.finish(std::move(it));
}

// Columns are found by name, so their order in the SELECT does not matter. In the type case, name
// AS n puts text at index 1 where an integer is read. In the two-failure case the NULL id at index
// 0 is reported, not the text n at index 2.
TEST(RowReader, ReadsColumnsByNameAndKeepsTheFirstFailure) {
    auto conn = memory_with_rows();
    struct Case {
        const char* sql;
        const char* error;  // nullptr: the row reads
    } cases[] = {
        {"SELECT n, flag, name, id FROM t WHERE id = 'b'", nullptr},
        {"SELECT id, name, n, flag FROM t WHERE id = 'c'", nullptr},  // NULL into an optional
        {"SELECT id, n, flag FROM t WHERE id = 'b'", "Invalid column name: name"},
        {"SELECT id, name AS n, name, flag FROM t WHERE id = 'b'", "Invalid column type Text at index: 1, name: n"},
        // Two failures: the first one read is the one answered.
        {"SELECT NULL AS id, name, 'x' AS n, flag FROM t WHERE id = 'b'",
         "Invalid column type Null at index: 0, name: id"},
        {"SELECT id, name, n FROM t WHERE id = 'b'", "Invalid column name: flag"},
    };
    // first_row steps to the first row and hands it to read_item.
    for (const auto& c : cases) {
        auto st = conn.prepare(c.sql);
        ASSERT_TRUE(st.ok()) << c.sql;
        auto item = db::first_row(*st, read_item);
        if (c.error == nullptr) {
            ASSERT_TRUE(item.ok()) << c.sql << ": " << item.error().to_text();
        } else {
            ASSERT_FALSE(item.ok()) << c.sql;
            EXPECT_EQ(item.error().to_text(), c.error) << c.sql;
        }
    }
    // Row b read once more to check each value landed in its own member, not only that the read
    // succeeded.
    auto st = conn.prepare("SELECT id, name, n, flag FROM t WHERE id = 'b'");
    ASSERT_TRUE(st.ok());
    auto b = db::first_row(*st, read_item);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->id, "b");
    EXPECT_EQ(b->name, "Bo");
    EXPECT_EQ(b->n, 2);
    EXPECT_FALSE(b->flag);
}

// Lenient readers overwrite the target with nullopt on a missing column, a NULL or a different
// type: "stale" and ai's 1 are both cleared. lenient_text takes only text, so 7 and 2.5 give
// nullopt, and lenient_integer takes only integers. The reader stays ok throughout.
TEST(RowReader, LenientReadersNeverFail) {
    auto conn = memory_with_rows();
    auto st = conn.prepare("SELECT 'text' AS a, 7 AS b, NULL AS c, 2.5 AS d");
    ASSERT_TRUE(st.ok());
    // The reader reads the current row, so the statement must have stepped onto one first.
    ASSERT_TRUE(*st->step());
    std::optional<std::string> a, b, c, d, missing = "stale";
    std::optional<int64_t> ai = 1, bi, ci = 1;
    db::RowReader r(*st);
    r.lenient_text("a", a)
        .lenient_text("b", b)
        .lenient_text("c", c)
        .lenient_text("d", d)
        .lenient_text("missing", missing)
        .lenient_integer("a", ai)
        .lenient_integer("b", bi)
        .lenient_integer("c", ci);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(a, "text");
    EXPECT_EQ(b, std::nullopt);
    EXPECT_EQ(c, std::nullopt);
    EXPECT_EQ(d, std::nullopt);
    EXPECT_EQ(missing, std::nullopt);
    EXPECT_EQ(ai, std::nullopt);
    EXPECT_EQ(bi, 7);
    EXPECT_EQ(ci, std::nullopt);
}

// An empty result is a not-found error that callers can tell apart with is_not_found.
TEST(FirstRow, NoRowIsNotFound) {
    auto conn = memory_with_rows();
    auto st = conn.prepare("SELECT id, name, n, flag FROM t WHERE id = 'zz'");
    ASSERT_TRUE(st.ok());
    auto item = db::first_row(*st, read_item);
    ASSERT_FALSE(item.ok());
    EXPECT_TRUE(item.error().is_not_found());
    EXPECT_EQ(item.error().to_text(), "Query returned no rows");
}

// FailOnRow makes the SQL function in the WHERE clause fail on the given row. seen shows the
// callback ran for rows 1 and 2, and the walk then returns the step error instead of ending as if
// the rows had run out.
TEST(ForEachRow, AStepFailureFailsTheWalkInsteadOfEndingIt) {
    auto conn = memory_with_rows();
    // The statement gives rows 1 and 2, then fails on the third.
    testsupport::FailOnRow fail(conn, 3);
    // ORDER BY rowid keeps insertion order, so a and b come before the failing third row.
    auto st = conn.prepare("SELECT id, name, n, flag FROM t WHERE tandrel_fail_on_row() ORDER BY rowid");
    ASSERT_TRUE(st.ok()) << st.error().to_text();
    std::vector<std::string> seen;
    auto walked = db::for_each_row(*st, [&](const db::Statement& row) { seen.push_back(*row.text("id")); });
    ASSERT_FALSE(walked.ok());
    EXPECT_EQ(walked.error().to_text(), testsupport::FailOnRow::kMessage);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));  // it did fail midway

    // After reset, the failure is moved to row 2. collect_rows passes a step failure on, unlike an
    // unreadable row, which it skips.
    st->reset();
    fail.rearm(2);
    auto items = db::collect_rows<Item>(*st, read_item);
    ASSERT_FALSE(items.ok());
    EXPECT_EQ(items.error().to_text(), testsupport::FailOnRow::kMessage);
}

// The callback's result steers the walk. Returning false stops it without failure, and an error
// from a Result<void> stops it and becomes the walk's result after the third row was seen.
TEST(ForEachRow, CallbackResultsStopOrFailTheWalk) {
    auto conn = memory_with_rows();
    auto st = conn.prepare("SELECT id, name, n, flag FROM t ORDER BY id");
    ASSERT_TRUE(st.ok());

    std::vector<std::string> seen;
    auto stopped = db::for_each_row(*st, [&](const db::Statement& row) {
        seen.push_back(*row.text("id"));
        return seen.size() < 2;  // false stops the walk: not a failure
    });
    EXPECT_TRUE(stopped.ok());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));

    st->reset();
    seen.clear();
    // The explicit return type makes the error and the success() return one type.
    auto failed = db::for_each_row(*st, [&](const db::Statement& row) -> Result<void> {
        seen.push_back(*row.text("id"));
        if (seen.size() == 3) return Error::message("third row refused");
        return success();
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().to_text(), "third row refused");
    EXPECT_EQ(seen.size(), 3u);
}

// Row c's NULL name makes read_named fail. collect_rows leaves that row out, while
// collect_rows_strict returns the failure.
TEST(CollectRows, UnreadableRowsAreSkippedOrFailTheStrictList) {
    auto conn = memory_with_rows();
    // Rows whose name is NULL cannot be read as required text.
    auto st = conn.prepare("SELECT id, name FROM t ORDER BY id");
    ASSERT_TRUE(st.ok());
    auto read_named = [](const db::Statement& row) -> Result<std::string> {
        std::string id, name;
        db::RowReader r(row);
        r.text("id", id).text("name", name);
        return r.finish(id + ":" + name);
    };
    auto lenient = db::collect_rows<std::string>(*st, read_named);
    ASSERT_TRUE(lenient.ok());
    EXPECT_EQ(*lenient, (std::vector<std::string>{"a:Ann", "b:Bo", "d:Di", "e:Ed"}));

    st->reset();
    auto strict = db::collect_rows_strict<std::string>(*st, read_named);
    ASSERT_FALSE(strict.ok());
    EXPECT_EQ(strict.error().to_text(), "Invalid column type Null at index: 1, name: name");
}

TEST(SetClause, WritesGivenMembersAndBindsEveryValue) {
    struct Member {  // the three states of an update member
        enum State { absent, null, given } state;
        std::string text;
        bool has_value() const { return state == given; }
        bool is_null() const { return state == null; }
        const std::string& value() const { return text; }
    };
    struct Case {
        const char* label;
        std::optional<std::string> name;  // required
        Member note;                      // clearable
        const char* want_name;
        const char* want_note;
    } cases[] = {
        {"nothing given keeps both", std::nullopt, {Member::absent, ""}, "Bo", "x"},
        {"a value replaces", std::string("Bob"), {Member::given, "new"}, "Bob", "new"},
        {"null clears a clearable member", std::nullopt, {Member::null, ""}, "Bo", nullptr},
        // Quotes and SQL in a value are only ever bound.
        {"values are bound",
         std::string("x'); DROP TABLE t; --"),
         {Member::given, "?1"},
         "x'); DROP TABLE t; --",
         "?1"},
    };
    // A fresh database per case, so one case's update cannot show up in the next.
    for (const auto& c : cases) {
        auto conn = memory_with_rows();
        db::SetClause set;
        // For required, nullopt leaves the column alone. For clearable, the member's state chooses
        // keep, NULL or the value. set always writes, here n = 42.
        set.required("name", c.name).clearable("note", c.note).set("n", int64_t{42});
        auto r = set.update_by_id(conn, "t", "b");
        ASSERT_TRUE(r.ok()) << c.label << ": " << r.error().to_text();
        auto st = conn.prepare("SELECT name, note, n FROM t WHERE id = 'b'");
        ASSERT_TRUE(st.ok());
        ASSERT_TRUE(*st->step());
        // A null want means the column must read as NULL.
        EXPECT_EQ(*st->opt_text("name"), c.want_name ? std::optional<std::string>(c.want_name) : std::nullopt)
            << c.label;
        EXPECT_EQ(*st->opt_text("note"), c.want_note ? std::optional<std::string>(c.want_note) : std::nullopt)
            << c.label;
        EXPECT_EQ(*st->integer("n"), 42) << c.label;
        // The count of 1 shows update_by_id touched row b only.
        EXPECT_EQ(*conn.query_int("SELECT COUNT(*) FROM t WHERE n = 42"), 1) << c.label;  // only row b
    }
}

// With nothing given, the clause stays empty. The expected error is SQLite's syntax error near
// WHERE, so an empty SET list reaches the database instead of being caught before it.
TEST(SetClause, AnUpdateNamingNoColumnIsRefused) {
    auto conn = memory_with_rows();
    db::SetClause set;
    set.required("name", std::optional<std::string>());
    EXPECT_TRUE(set.empty());
    auto r = set.update_by_id(conn, "t", "b");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_text(), "near \"WHERE\": syntax error");
}

}  // namespace
