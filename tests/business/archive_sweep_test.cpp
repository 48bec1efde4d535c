/*
 * Tests the archive sweep on the PeopleDb fixture. Raw SQL helpers insert Action, Event and
 * Project rows, sweep_archives runs at one fixed instant, and each row's archived_at is compared
 * with that instant's stamp. The cases expect these rows to be archived: done actions completed
 * more than 24 h ago, events whose later of start and end is more than 24 h ago, and projects at
 * certain template stages untouched for more than 7 days. The returned count covers only rows
 * newly stamped, so a second run returns 0.
 */
#include "business/archive_sweep.hpp"

#include <gtest/gtest.h>

#include "people_fixture.hpp"

namespace {

using peopletest::PeopleDb;

// The helpers splice their arguments into SQL text. Timestamp arguments must therefore arrive
// already quoted ("'...'"), and NULL is passed as the bare word NULL.
class ArchiveSweepTest : public PeopleDb {
protected:
    // Fixed sweep instant that every cut-off is measured from: 24 h back is 2025-03-09T12:00Z and
    // 7 days back is 2025-03-03T12:00Z.
    timeutil::TimePoint now_ = *timeutil::parse_rfc3339("2025-03-10T12:00:00.000Z");
    void action(const std::string& id, const char* status, const char* completed, const char* archived = "NULL",
                const char* deleted = "NULL") {
        exec(std::string("INSERT INTO Action (id, user_id, title, status, completed_at, archived_at, deleted_at, "
                         "created_at, updated_at) VALUES ('") +
             id + "', 'local-default', 'a', '" + status + "', " + completed + ", " + archived + ", " + deleted +
             ", 'x', 'x')");
    }
    void event(const std::string& id, const char* start, const char* end) {
        exec(std::string("INSERT INTO Event (id, user_id, title, event_type, start_at, end_at, created_at, "
                         "updated_at) VALUES ('") +
             id + "', 'someone-else', 't', 'm', " + start + ", " + end + ", 'x', 'x')");
    }
    void project(const std::string& id, const char* tpl, const char* stage, const std::string& updated) {
        exec(std::string("INSERT INTO Project (id, user_id, title, template, stage, created_at, updated_at) VALUES "
                         "('") +
             id + "', 'local-default', 'p', '" + tpl + "', '" + stage + "', 'x', '" + updated + "')");
    }
    // True only when archived_at equals this sweep's own stamp. A row archived earlier (a-kept)
    // reads false, just like one left alone.
    bool archived(const char* table, const std::string& id) {
        return text_of(std::string("SELECT archived_at FROM ") + table + " WHERE id = '" + id + "'") ==
               "2025-03-10T12:00:00.000Z";
    }
};

TEST_F(ArchiveSweepTest, ArchivesWhatIsFinishedByInstant) {
    // Completed 24 h and 1 s before now_, just past the 24 h cut-off; a-new, at 23 h 59 m 59 s, is
    // just inside it.
    action("a-old", "done", "'2025-03-09T11:59:59Z'");
    action("a-new", "done", "'2025-03-09T12:00:01Z'");
    action("a-open", "done", "NULL");
    action("a-todo", "inbox", "'2025-01-01T00:00:00Z'");
    // Already archived: the sweep must keep its earlier archived_at, which is checked by exact
    // text below.
    action("a-kept", "done", "'2025-01-01T00:00:00Z'", "'2025-02-01T00:00:00Z'");
    // Soft-deleted rows are still swept, as the expectation for a-deleted shows.
    action("a-deleted", "done", "'2025-01-01T00:00:00Z'", "NULL", "'2025-02-01T00:00:00Z'");
    event("e-start", "'2025-03-09T08:00:00+08:00'", "NULL");             // 2025-03-09T00:00Z: a day and 12 h ago
    event("e-end", "'2025-03-01T00:00:00Z'", "'2025-03-09T20:00:00Z'");  // ended 16 h ago
    // An end that does not parse, or an empty end, keeps the event unarchived even when its start
    // is old.
    event("e-garbage", "'2025-01-01T00:00:00Z'", "'whenever'");
    event("e-empty", "'2025-01-01T00:00:00Z'", "''");
    // Template and stage decide together. p-lost, untouched for 8 days, goes; p-quote has the same
    // template, another stage and is 9 days old, yet stays; p-other stays despite a 2024 update.
    project("p-lost", "sales", "丢单", "2025-03-02T12:00:00.000Z");
    project("p-quote", "sales", "报价", "2025-03-01T12:00:00.000Z");
    project("p-recent", "general", "已完成", "2025-03-04T12:00:00.000Z");
    project("p-other", "custom", "已完成", "2024-01-01T00:00:00.000Z");
    // SQLite's form on the cut-off date, later in the day than the cut-off: not yet old enough.
    project("p-spaced", "product_dev", "终止", "2025-03-03 18:00:00");
    // Same date as p-spaced but at 06:00, six hours before the 12:00 cut-off, so comparing it as
    // an instant archives it.
    project("p-spaced-old", "product_dev", "终止", "2025-03-03 06:00:00");

    auto n = business::archive_sweep::sweep_archives(conn(), now_);
    ASSERT_TRUE(n.ok()) << n.error().to_text();
    EXPECT_TRUE(archived("Action", "a-old"));
    EXPECT_FALSE(archived("Action", "a-new"));
    EXPECT_FALSE(archived("Action", "a-open"));
    EXPECT_FALSE(archived("Action", "a-todo"));
    EXPECT_EQ(text_of("SELECT archived_at FROM Action WHERE id = 'a-kept'"), "2025-02-01T00:00:00Z");
    EXPECT_TRUE(archived("Action", "a-deleted"));
    EXPECT_TRUE(archived("Event", "e-start"));
    EXPECT_FALSE(archived("Event", "e-end"));
    EXPECT_FALSE(archived("Event", "e-garbage"));
    EXPECT_FALSE(archived("Event", "e-empty"));
    EXPECT_TRUE(archived("Project", "p-lost"));
    EXPECT_FALSE(archived("Project", "p-quote"));
    EXPECT_FALSE(archived("Project", "p-recent"));
    EXPECT_FALSE(archived("Project", "p-other"));
    EXPECT_FALSE(archived("Project", "p-spaced"));
    EXPECT_TRUE(archived("Project", "p-spaced-old"));
    // Five new stamps: a-old, a-deleted, e-start, p-lost and p-spaced-old.
    EXPECT_EQ(*n, 5u);
    // Archiving a project also moves its updated_at to the sweep instant.
    EXPECT_EQ(text_of("SELECT updated_at FROM Project WHERE id = 'p-lost'"), "2025-03-10T12:00:00.000Z");

    // Rerunning at the same instant counts 0, because rows already stamped are not stamped again.
    auto again = business::archive_sweep::sweep_archives(conn(), now_);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, 0u);
}

// Each case is judged by the later of start and end against the cut-off 2025-03-09T12:00Z. "long"
// ends at 02:00Z today, so it stays even though it started two days back.
TEST_F(ArchiveSweepTest, ArchivesAnEventByTheLaterOfItsStartAndEnd) {
    struct Case {
        const char *id, *start, *end;
        bool archived;
    } cases[] = {
        // Tomorrow's meeting whose stored end lies days before its start stays.
        {"tomorrow-end-before", "'2025-03-11T09:00:00Z'", "'2025-03-01T10:00:00Z'", false},
        // Started two days ago, its end (in another zone) only 10 h ago: still running a day back.
        {"long", "'2025-03-08T09:00:00Z'", "'2025-03-10T10:00:00+08:00'", false},
        {"both-old-end-before", "'2025-03-08T09:00:00Z'", "'2025-03-07T09:00:00Z'", true},
        {"both-old", "'2025-03-07T09:00:00Z'", "'2025-03-08T09:00:00Z'", true},
        {"no-end-new", "'2025-03-09T13:00:00Z'", "NULL", false},
    };
    for (const auto& c : cases) event(c.id, c.start, c.end);
    auto n = business::archive_sweep::sweep_archives(conn(), now_);
    ASSERT_TRUE(n.ok()) << n.error().to_text();
    for (const auto& c : cases) EXPECT_EQ(archived("Event", c.id), c.archived) << c.id;
    // Only both-old-end-before and both-old are past the cut-off; no-end-new started 23 h ago.
    EXPECT_EQ(*n, 2u);
}

// A fresh in-memory database has no schema, so the sweep must fail on the first missing table,
// Action, instead of reporting zero rows.
TEST_F(ArchiveSweepTest, FailsOnTheEmptyFallback) {
    auto mem = db::Database::open_memory();
    auto locked = (*mem)->lock();
    auto r = business::archive_sweep::sweep_archives(locked.conn(), now_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_text(), "no such table: Action");
}

}  // namespace
