// The text-search index answers exactly what the plain LIKE statements
// answer, with every row indexed and with a pulled batch waiting for the
// index.  These compare thousands of answers over a large generated set;
// they run in the plain runtime (tests/CMakeLists.txt), where the search
// code's memory safety is watched by the sanitized index tests beside it.
#include "storage/search_index_fixture.hpp"

namespace {

TEST_F(SearchIndex, AnswersExactlyWhatThePlainStatementsAnswer) {
    fill();
    ASSERT_EQ(drift(), "");
    compare_with_plain("all rows indexed");
}

// Times in the forms files hold (offsets, SQLite's own form, dates alone,
// texts naming no instant) over CJK and mixed-case text, deleted and
// archived rows and another user's rows: the search answers what the
// statements that sort every match by the instant answer, whether it walks
// a kind's order index or reads the index's candidates.
TEST_F(SearchIndex, AnswersInTheInstantOrderOfTimesOfEveryForm) {
    awkward_times = true;
    fill();
    ASSERT_GT(count("SELECT COUNT(*) FROM Interaction WHERE occurred_at LIKE '%+08:00'"), 100);
    ASSERT_GT(count("SELECT COUNT(*) FROM Interaction WHERE julianday(occurred_at) IS NULL"), 100);
    compare_with_plain("times of every form", /*by_instant=*/true);
    write_deferred();
    ASSERT_GT(pending(), 300);
    compare_with_plain("times of every form, rows pending", /*by_instant=*/true);
}

TEST_F(SearchIndex, AnswersExactlyWithRowsWaitingForTheIndex) {
    fill();
    // A pulled batch: about a third of every kind's rows change their
    // searched text (some twice), new rows arrive, pending and indexed rows
    // are deleted, all while index writes are deferred.
    write_deferred();
    ASSERT_GT(pending(), 300);
    EXPECT_EQ(count("SELECT deferring FROM perf_search_state"), 0);
    compare_with_plain("rows pending");

    // Writes that do not defer, on pending and indexed rows alike: a pending
    // row stays pending when changed and leaves the list when deleted; the
    // index never loses values it was not given.
    const int64_t before = pending();
    exec(
        "UPDATE Note SET body = body || ' 改 Zq%' WHERE rowid IN (SELECT row FROM perf_search_pending WHERE kind = "
        "'Note' LIMIT 5)");
    exec(
        "UPDATE Note SET title = 'Zq 直接' WHERE rowid NOT IN (SELECT row FROM perf_search_pending WHERE kind = "
        "'Note') AND rowid % 7 = 0");
    exec(
        "DELETE FROM Interaction WHERE rowid IN (SELECT row FROM perf_search_pending WHERE kind = 'Interaction' "
        "LIMIT 10)");
    EXPECT_EQ(pending(), before - 10);
    compare_with_plain("rows pending, then direct writes");

    // Caught up in small batches: nothing pending, the index equal to a
    // full build from the tables, the answers unchanged.
    auto indexed = search_index::catch_up(conn(), 37);
    ASSERT_TRUE(indexed.ok()) << indexed.error().to_text();
    EXPECT_EQ(*indexed, before - 10);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(drift(), "");
    compare_with_plain("after the catch-up");
}

}  // namespace
