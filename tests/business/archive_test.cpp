/*
 * Tests the archive summary, bulk restore, listing and command layer on the WorkDb fixture at a
 * fixed now_. fill() gives Action, Event and Project identical archived_at values, so one
 * expectation covers all three kinds. A live row of the user counts in total when archived_at is
 * neither NULL nor empty. It also counts in recent when that value, read as an instant in RFC 3339
 * or SQLite's form, lies within 30 days of now_ or later. bulk_unarchive must restore exactly the
 * rows the recent figure counts, one kind at a time.
 */
#include "business/archive.hpp"

#include <chrono>

#include "business/work_fixture.hpp"
#include "util/time.hpp"

namespace {

using std::chrono::hours;
using std::chrono::seconds;

class ArchiveTest : public worktest::WorkDb {
protected:
    // Fixed instant; the 30-day line falls at 2025-05-31T12:00Z.
    timeutil::TimePoint now_ = *timeutil::parse_rfc3339("2025-06-30T12:00:00.000Z");

    // Stamp of now_ minus d, in the UTC form that format_utc writes.
    std::string ago(timeutil::TimePoint::duration d) { return timeutil::format_utc(now_ - d); }

    // One row of each kind with the given archived_at (nullopt: NULL).
    void rows(const std::string& id, std::optional<std::string> archived, const std::string& user = worktest::kUser,
              bool deleted = false) {
        // Bound as a parameter: nullopt gives SQL NULL, which is distinct from the empty string
        // stored for the "empty" rows.
        db::Value a = archived ? db::Value(*archived) : db::Value(nullptr);
        db::Value d = deleted ? db::Value("2025-06-01T00:00:00.000Z") : db::Value(nullptr);
        // Each id gets a kind prefix (a-, e-, p-), so one name yields three rows that tests
        // address separately.
        exec(
            "INSERT INTO Action (id, user_id, title, status, archived_at, deleted_at, created_at, updated_at) "
            "VALUES (?1, ?2, 't', 'done', ?3, ?4, 'x', 'x')",
            {"a-" + id, user, a, d});
        exec(
            "INSERT INTO Event (id, user_id, title, event_type, start_at, archived_at, deleted_at, created_at, "
            "updated_at) VALUES (?1, ?2, 't', 'meeting', '2025-01-01T00:00:00.000Z', ?3, ?4, 'x', 'x')",
            {"e-" + id, user, a, d});
        exec(
            "INSERT INTO Project (id, user_id, title, template, stage, archived_at, deleted_at, created_at, "
            "updated_at) VALUES (?1, ?2, 't', 'general', '已完成', ?3, ?4, 'x', 'x')",
            {"p-" + id, user, a, d});
    }

    void fill() {
        // Second user, owning the "theirs" rows.
        exec("INSERT INTO User (id, updated_at) VALUES ('someone-else', 'x')");
        // One hour inside the 30-day line; "old", at 30 d and 1 s, is one second outside it.
        rows("recent", ago(hours(30 * 24 - 1)));                 // 29 d 23 h ago
        rows("old", ago(hours(30 * 24) + seconds(1)));           // 30 d 1 s ago
        // 2025-06-20 08:00:00 is 10 days and 4 h before now_, so it counts as recent only when
        // compared as an instant.
        rows("spaced", "2025-06-20 08:00:00");                   // SQLite's own form, 10 days ago
        rows("future", "2025-07-02T00:00:00.000Z");              // at or after the cutoff
        // An unparseable stamp still marks the row archived for totals, but it cannot be placed in
        // the 30-day window.
        rows("garbage", "whenever");                             // totals only
        rows("empty", "");                                       // not archived
        rows("live", std::nullopt);                              // not archived
        rows("deleted", ago(hours(24)), worktest::kUser, true);  // deleted rows never count
        rows("theirs", ago(hours(24)), "someone-else");
    }
};

TEST_F(ArchiveTest, FiguresCountArchivedRowsAndTheLast30DaysByInstant) {
    fill();
    auto s = business::archive::summary(conn(), worktest::kUser, now_);
    ASSERT_TRUE(s.ok()) << s.error().to_text();
    // Same figures for each kind, since rows() wrote identical values to all three tables.
    for (const auto* k : {&s->action, &s->event, &s->project}) {
        EXPECT_EQ(k->total, 5);   // recent, old, spaced, future, garbage
        EXPECT_EQ(k->recent, 3);  // recent, spaced, future
    }
    // Only the "theirs" rows belong to someone-else: one per kind, archived a day ago.
    auto other = business::archive::summary(conn(), "someone-else", now_);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other->event.total, 1);
    EXPECT_EQ(other->event.recent, 1);
    // An unknown user gets zero figures, not an error.
    auto nobody = business::archive::summary(conn(), "nobody", now_);
    ASSERT_TRUE(nobody.ok());
    EXPECT_EQ(nobody->project.total, 0);
    EXPECT_EQ(nobody->project.recent, 0);
}

TEST_F(ArchiveTest, BulkUnarchiveRestoresExactlyThe30DayFigure) {
    fill();
    auto n = business::archive::bulk_unarchive(conn(), worktest::kUser, business::archive::Entity::action, now_);
    ASSERT_TRUE(n.ok()) << n.error().to_text();
    // Three restored: recent, spaced and future, the same rows the recent figure counted.
    EXPECT_EQ(*n, 3);
    // Restored rows take the stamp of the now_ passed in as updated_at, not the wall clock.
    const std::string stamp = timeutil::format_utc(now_);
    for (const char* id : {"a-recent", "a-spaced", "a-future"}) {
        EXPECT_FALSE(text("SELECT archived_at FROM Action WHERE id = ?1", {id}).has_value()) << id;
        EXPECT_EQ(text("SELECT updated_at FROM Action WHERE id = ?1", {id}), stamp) << id;
    }
    // Rows outside the window, deleted rows and another user's rows keep both archived_at and
    // their 'x' updated_at.
    for (const char* id : {"a-old", "a-garbage", "a-deleted", "a-theirs"}) {
        EXPECT_TRUE(text("SELECT archived_at FROM Action WHERE id = ?1", {id}).has_value()) << id;
        EXPECT_EQ(text("SELECT updated_at FROM Action WHERE id = ?1", {id}), "x") << id;
    }
    // The other kinds are untouched, and a second run finds nothing.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Event WHERE archived_at IS NULL"), 1);
    // A second restore finds nothing, because the first one cleared archived_at.
    auto again = business::archive::bulk_unarchive(conn(), worktest::kUser, business::archive::Entity::action, now_);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, 0);
}

// The start uses the real clock, 48 h ahead, while archived_at uses now_. The event is therefore
// upcoming at run time and also inside the restore window. Restoring it must create reminder
// auto-rem-e-up with dispatched = 0 where none existed.
TEST_F(ArchiveTest, RestoredUpcomingEventGetsItsReminderBack) {
    // Archived by hand a day ago although it lies ahead, with a 15-minute lead.
    const std::string start = timeutil::format_utc(timeutil::now() + hours(48));
    exec(
        "INSERT INTO Event (id, user_id, title, event_type, start_at, reminder_lead_minutes, archived_at, "
        "created_at, updated_at) VALUES ('e-up', ?1, 't', 'meeting', ?2, 15, ?3, 'x', 'x')",
        {worktest::kUser, start, ago(hours(24))});
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE id = 'auto-rem-e-up'"), 0);
    auto n = business::archive::bulk_unarchive(conn(), worktest::kUser, business::archive::Entity::event, now_);
    ASSERT_TRUE(n.ok()) << n.error().to_text();
    EXPECT_EQ(*n, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE id = 'auto-rem-e-up' AND dispatched = 0"), 1);
}

TEST_F(ArchiveTest, RowsOfOneSweepListNewestFirst) {
    // One sweep stamps every row with the same time; ids alone would scatter
    // yesterday's meeting among last year's.
    const std::string swept = ago(hours(1));
    // All three share the swept stamp, so only start_at can order them: e-b, e-c, e-a, newest
    // start first.
    const char* starts[][2] = {
        {"e-a", "2025-01-05T09:00:00.000Z"}, {"e-b", "2025-06-28T09:00:00.000Z"}, {"e-c", "2025-03-01T09:00:00.000Z"}};
    for (const auto& [id, start] : starts)
        exec(
            "INSERT INTO Event (id, user_id, title, event_type, start_at, archived_at, created_at, updated_at) "
            "VALUES (?1, ?2, ?1, 'meeting', ?3, ?4, 'x', 'x')",
            {std::string(id), worktest::kUser, std::string(start), swept});
    // Archived ten seconds ago, after the sweep, so it lists first despite its 2024 start:
    // archived_at decides before start_at.
    exec(
        "INSERT INTO Event (id, user_id, title, event_type, start_at, archived_at, created_at, updated_at) "
        "VALUES ('e-later', ?1, 'e-later', 'meeting', '2024-01-01T00:00:00.000Z', ?2, 'x', 'x')",
        {worktest::kUser, ago(seconds(10))});
    // Actions sharing one archive stamp order by completed_at, newest first.
    const char* completed[][2] = {{"a-a", "2025-02-01T00:00:00.000Z"}, {"a-b", "2025-06-27T00:00:00.000Z"}};
    for (const auto& [id, done] : completed)
        exec(
            "INSERT INTO Action (id, user_id, title, status, completed_at, archived_at, created_at, updated_at) "
            "VALUES (?1, ?2, ?1, 'done', ?3, ?4, 'x', 'x')",
            {std::string(id), worktest::kUser, std::string(done), swept});

    // Collects the ids that list returns for one kind (arguments 10 and 0). A failed call records
    // a test failure and yields an empty vector.
    auto ids = [&](business::archive::Entity kind) {
        std::vector<std::string> out;
        auto items = business::archive::list(conn(), worktest::kUser, kind, 10, 0);
        EXPECT_TRUE(items.ok());
        if (items.ok())
            for (const auto& item : *items) out.push_back(item.id);
        return out;
    };
    EXPECT_EQ(ids(business::archive::Entity::event), (std::vector<std::string>{"e-later", "e-b", "e-c", "e-a"}));
    EXPECT_EQ(ids(business::archive::Entity::action), (std::vector<std::string>{"a-b", "a-a"}));
}

TEST_F(ArchiveTest, CommandsAnswerInTheirShapesAndRefuseUnknownEntities) {
    // The commands take no time argument, so stamps are relative to the real clock. a1, archived a
    // day ago, falls in the 30-day figure; a2, archived 40 days ago, does not.
    const auto now = timeutil::now();
    exec(
        "INSERT INTO Action (id, user_id, title, status, archived_at, created_at, updated_at) VALUES "
        "('a1', ?1, 't', 'done', ?2, 'x', 'x'), ('a2', ?1, 't', 'done', ?3, 'x', 'x')",
        {worktest::kUser, timeutil::format_utc(now - hours(24)), timeutil::format_utc(now - hours(24 * 40))});
    EXPECT_EQ(jsonutil::dump(ok("archive_summary", R"({"user_id":"local-default"})")),
              R"({"action_count":2,"event_count":0,"project_count":0,"action_30d":1,"event_30d":0,"project_30d":0})");
    EXPECT_EQ(jsonutil::dump(ok("archive_counts", R"({"user_id":"local-default"})")),
              R"({"action":2,"event":0,"project":0})");

    // An unknown entity is refused before anything changes: both Action rows are still archived
    // afterwards.
    EXPECT_EQ(err("bulk_unarchive", R"({"user_id":"local-default","entity":"contact"})"),
              "Invalid parameter name: unknown archive entity: contact");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Action WHERE archived_at IS NULL"), 0);
    // Only a1 lies in the window, so one row is restored.
    EXPECT_EQ(jsonutil::dump(ok("bulk_unarchive", R"({"user_id":"local-default","entity":"action"})")),
              R"({"unarchived":1})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Action WHERE archived_at IS NULL"), 1);
    // A missing user_id fails at argument decoding, and the message names both the key and the
    // command.
    EXPECT_EQ(
        err("archive_summary", "{}"),
        "invalid args `user_id` for command `archive_summary`: command archive_summary missing required key user_id");
}

}  // namespace
