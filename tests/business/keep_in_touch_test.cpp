/*
 * Exercises the keep-in-touch planner on a PeopleDb fixture: contacts and reminders are set up
 * with raw SQL, schedule_for_contact, schedule_all and schedule_changed run against conn(), and
 * the Reminder rows they leave are read back as text. A contact's planned row is found by its id,
 * "kit-" followed by the contact id, with kind 'keep_in_touch'. The first suite pins how
 * importance, cadence and last interaction time give a trigger, what fails and how one failure
 * inside a batch is logged and skipped. The second pins that a start replans only the contacts
 * that changed and still lands on exactly what a full rebuild writes.
 */
#include "business/keep_in_touch.hpp"

#include <gtest/gtest.h>

#include "people_fixture.hpp"

namespace {

using peopletest::PeopleDb;

class KeepInTouchTest : public PeopleDb {
protected:
    // Returns the trigger_at of the contact's keep-in-touch row; the tests compare against "<no
    // row>" when they expect no such row to exist.
    std::string trigger_of(const std::string& contact_id) {
        return text_of("SELECT trigger_at FROM Reminder WHERE id = 'kit-" + contact_id +
                       "' AND kind = 'keep_in_touch'");
    }
};

TEST_F(KeepInTouchTest, TriggerFollowsCadenceImportanceAndOffset) {
    // Traces: high with no cadence gives 30 days, so 2024-05-01T08:00 becomes 05-31. A cadence of
    // 7 overrides low. Medium with a cadence of 0 or -4 falls back to 90 days: May 1 plus 30 is
    // May 31, plus 30 is June 30, plus 30 is July 30. Low with no cadence, and "High" in another
    // case, get no row. An offset and a fraction stay: .5 comes back as .500 and -03:30 is kept,
    // and a time with no fraction gains .000.
    struct Case {
        const char* importance;
        std::optional<int64_t> cadence;
        const char* last;
        const char* want;  // "<no row>" when no reminder
    } cases[] = {
        {"high", std::nullopt, "2024-05-01T08:00:00.000Z", "2024-05-31T08:00:00.000Z"},
        {"low", 7, "2024-05-01T08:00:00.000Z", "2024-05-08T08:00:00.000Z"},
        {"medium", 0, "2024-05-01T08:00:00Z", "2024-07-30T08:00:00.000Z"},
        {"medium", -4, "2024-05-01T08:00:00Z", "2024-07-30T08:00:00.000Z"},
        {"low", std::nullopt, "2024-05-01T08:00:00.000Z", "<no row>"},
        {"High", std::nullopt, "2024-05-01T08:00:00.000Z", "<no row>"},
        {"low", 1, "2024-05-01T10:00:00+08:00", "2024-05-02T10:00:00.000+08:00"},
        {"low", 1, "2024-05-01T10:00:00.5-03:30", "2024-05-02T10:00:00.500-03:30"},
    };
    for (const auto& k : cases) {
        // When the case has no cadence the UPDATE leaves keep_in_touch_cadence_days as
        // make_contact set it.
        auto c = make_contact("x", k.importance);
        exec("UPDATE Contact SET last_interaction_at = '" + std::string(k.last) + "'" +
             (k.cadence ? ", keep_in_touch_cadence_days = " + std::to_string(*k.cadence) : "") + " WHERE id = '" +
             c.id + "'");
        // A stale row of the contact goes whatever its id.
        exec("INSERT INTO Reminder (id, user_id, contact_id, trigger_at, kind, created_at) VALUES ('old-" + c.id +
             "', 'local-default', '" + c.id + "', '2000-01-01T00:00:00Z', 'keep_in_touch', 'x')");
        // The call must succeed even when the plan writes no row.
        ASSERT_TRUE(business::keep_in_touch::schedule_for_contact(conn(), c.id).ok());
        EXPECT_EQ(trigger_of(c.id), k.want) << k.importance << " " << k.last;
        // Counting every Reminder of the contact shows the "old-" row was removed, so at most the
        // kit- row is left.
        EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE contact_id = '" + c.id + "'"),
                  std::string(k.want) == "<no row>" ? 0 : 1);
    }
}

// A high contact first gets a row. Then last_interaction_at is set to a form with a space where
// "T" stands, and planning again still succeeds and leaves the earlier trigger as it was.
TEST_F(KeepInTouchTest, UnparseableTimeKeepsRowMissingContactLosesIt) {
    auto c = make_contact("x", "high");
    ASSERT_TRUE(business::keep_in_touch::schedule_for_contact(conn(), c.id).ok());
    std::string kept = trigger_of(c.id);
    ASSERT_NE(kept, "<no row>");
    exec("UPDATE Contact SET last_interaction_at = '2024-05-01 10:00:00' WHERE id = '" + c.id + "'");
    ASSERT_TRUE(business::keep_in_touch::schedule_for_contact(conn(), c.id).ok());
    EXPECT_EQ(trigger_of(c.id), kept);

    // A kit- row whose contact_id is NULL, for an id that has no Contact row; planning that id
    // must still answer ok.
    exec(
        "INSERT INTO Reminder (id, user_id, trigger_at, kind, created_at) VALUES ('kit-ghost', 'local-default', "
        "'2024-01-01T00:00:00Z', 'keep_in_touch', 'x')");
    exec("UPDATE Reminder SET contact_id = NULL WHERE id = 'kit-ghost'");
    EXPECT_TRUE(business::keep_in_touch::schedule_for_contact(conn(), "ghost").ok());
}

// The largest int64 cadence cannot be added as days to the last interaction, so the call fails
// with "out of range" in its text and writes no row.
TEST_F(KeepInTouchTest, HugeCadenceFailsWithMessageAndWritesNothing) {
    auto c = make_contact("x", "low", 1);
    exec("UPDATE Contact SET keep_in_touch_cadence_days = 9223372036854775807 WHERE id = '" + c.id + "'");
    auto r = business::keep_in_touch::schedule_for_contact(conn(), c.id);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().to_text().find("out of range"), std::string::npos);
    EXPECT_EQ(trigger_of(c.id), "<no row>");
    // 3,000,000 days is about 8,200 years, so from 2024 the sum passes year 9999 and the call
    // fails too.
    exec("UPDATE Contact SET keep_in_touch_cadence_days = 3000000 WHERE id = '" + c.id + "'");  // past year 9999
    EXPECT_FALSE(business::keep_in_touch::schedule_for_contact(conn(), c.id).ok());
}

// make_contact with only a name gives contacts that get no reminder here, as the zero count shows,
// yet all three are counted: the number is of contacts planned, not of rows written.
TEST_F(KeepInTouchTest, ScheduleAllCountsContactsAndGoesOnPastAFailure) {
    for (int i = 0; i < 3; ++i) make_contact("low" + std::to_string(i));
    auto n = business::keep_in_touch::schedule_all(conn());
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 3u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder"), 0);

    exec("DELETE FROM Contact");
    // Contact 'b' carries the largest int64 cadence and sorts between 'a' and 'c', the two that
    // can be planned.
    exec(
        "INSERT INTO Contact (id, user_id, nickname, importance, last_interaction_at, created_at, updated_at, "
        "keep_in_touch_cadence_days) VALUES "
        "('a', 'local-default', 'a', 'high', '2024-05-01T00:00:00Z', 'x', 'x', NULL), "
        "('b', 'local-default', 'b', 'low', '2024-05-01T00:00:00Z', 'x', 'x', 9223372036854775807), "
        "('c', 'local-default', 'c', 'high', '2024-05-01T00:00:00Z', 'x', 'x', NULL)");
    // Stderr is captured so the log line for the failed contact can be checked.
    testing::internal::CaptureStderr();
    auto planned = business::keep_in_touch::schedule_all(conn());
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(planned.ok()) << planned.error().to_text();
    // The failed contact is left out of the count while the batch as a whole still answers ok.
    EXPECT_EQ(*planned, 2u);
    // A failure inside the batch must not leave a transaction open on the connection.
    EXPECT_FALSE(conn().in_transaction());
    // 'b' cannot be planned: it is logged and gets none; the contacts on
    // either side of it get theirs.
    EXPECT_EQ(trigger_of("a"), "2024-05-31T00:00:00.000Z");
    EXPECT_EQ(trigger_of("b"), "<no row>");
    EXPECT_EQ(trigger_of("c"), "2024-05-31T00:00:00.000Z");
    // The log names the contact id and the cause, including the cadence value.
    EXPECT_NE(log.find("[keep_in_touch] plan for b failed: keep-in-touch cadence of 9223372036854775807 days"),
              std::string::npos)
        << log;
}

}  // namespace

namespace {

// Adds helpers that dump every keep-in-touch row and run the two planners, recording a test
// failure instead of stopping when a planner fails.
class KeepInTouchStartTest : public KeepInTouchTest {
protected:
    // Every keep-in-touch row as the reminders show it (the time a row was
    // written aside).
    std::string rows() {
        // Ordered by id and trigger_at so two dumps of the same rows compare equal; created_at is
        // left out because rewriting an unchanged row may alter it.
        auto st = conn().prepare(
            "SELECT id, user_id, contact_id, trigger_at, dispatched, dismissed, deleted_at FROM Reminder WHERE kind "
            "= 'keep_in_touch' ORDER BY id, trigger_at");
        EXPECT_TRUE(st.ok());
        std::string out;
        // Stops when prepare failed or when step reports no further row.
        while (st && *st->step()) {
            // A NULL column prints as "<null>" so it differs from an empty string.
            for (int i = 0; i < 7; ++i) out += st->text_at(i).value_or("<null>") + "|";
            out += "\n";
        }
        return out;
    }
    size_t changed() {
        auto r = business::keep_in_touch::schedule_changed(conn());
        EXPECT_TRUE(r.ok()) << r.error().to_text();
        // Answers 0 after a failure so the test can go on to its next checks.
        return r ? *r : 0;
    }
    size_t full() {
        auto r = business::keep_in_touch::schedule_all(conn());
        EXPECT_TRUE(r.ok()) << r.error().to_text();
        return r ? *r : 0;
    }
};

TEST_F(KeepInTouchStartTest, AStartReplansOnlyWhatChangedAndEndsAsAFullRebuild) {
    std::vector<std::string> ids;
    const char* importance[] = {"high", "medium", "low", "high"};
    // Importance cycles high, medium, low, high, so ids[i] has importance[i % 4]; for example
    // ids[4] is high and ids[5] is medium.
    for (int i = 0; i < 40; ++i) ids.push_back(make_contact("c" + std::to_string(i), importance[i % 4]).id);
    // The first start of this version knows of no change: everything.
    EXPECT_EQ(changed(), 40u);
    // The snapshot after the first start, to show later that a second start with nothing changed
    // rewrites nothing.
    const std::string after_first = rows();
    EXPECT_EQ(changed(), 0u);
    EXPECT_EQ(rows(), after_first);

    // Changes on every path between two starts, each with what the rebuild
    // would make of it.
    struct Change {
        const char* what;
        std::string sql;
    };
    // Nine changes touch eight distinct contacts and remove one; an empty sql stands for making a
    // new contact.
    const std::vector<Change> changes = {
        {"a new contact", ""},
        {"importance", "UPDATE Contact SET importance = 'low' WHERE id = '" + ids[0] + "'"},
        {"cadence", "UPDATE Contact SET keep_in_touch_cadence_days = 3 WHERE id = '" + ids[2] + "'"},
        {"last interaction (a pulled row)",
         "UPDATE Contact SET last_interaction_at = '2026-01-01T00:00:00.000Z' WHERE id = '" + ids[5] + "'"},
        {"row dismissed", "UPDATE Reminder SET dismissed = 1 WHERE id = 'kit-" + ids[4] + "'"},
        {"row removed", "DELETE FROM Reminder WHERE id = 'kit-" + ids[8] + "'"},
        {"row pulled with another time",
         "UPDATE Reminder SET trigger_at = '2000-01-01T00:00:00.000Z' WHERE id = 'kit-" + ids[12] + "'"},
        {"a stray row of a contact",
         "INSERT INTO Reminder (id, user_id, contact_id, trigger_at, kind, created_at) "
         "VALUES ('kit-stray', 'local-default', '" +
             ids[13] + "', '2001-01-01T00:00:00Z', 'keep_in_touch', 'x')"},
        {"a contact that is gone", "DELETE FROM Contact WHERE id = '" + ids[16] + "'"},
    };
    for (const auto& c : changes) {
        // The new contact is medium, so it gets a row with the 90-day default.
        if (c.sql.empty())
            make_contact("new", "medium");
        else
            exec(c.sql);
    }
    // A name, a company or a deletion is no input of the plan (a deleted
    // contact keeps a row like any other).
    exec("UPDATE Contact SET nickname = 'renamed', company = 'x' WHERE id = '" + ids[20] + "'");
    // ids[9] is soft-deleted, which must neither count as a change nor drop its row.
    exec("UPDATE Contact SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = '" + ids[9] + "'");

    // Eight contacts changed and one is gone.
    EXPECT_EQ(changed(), 8u);
    // The incremental result is kept to compare with the full rebuild.
    const std::string incremental = rows();
    // 40 contacts made, one added, one hard-deleted: still 40, with the soft-deleted one counted.
    EXPECT_EQ(full(), 40u);
    // Equal dumps mean the incremental start reached the same rows as a full rebuild.
    EXPECT_EQ(rows(), incremental);
    EXPECT_NE(incremental, after_first);
    // The full rebuild's own writes (every contact with a row) are listed:
    // the next start handles them once.
    const int64_t listed = count("SELECT COUNT(*) FROM perf_keep_in_touch_pending");
    EXPECT_EQ(listed, count("SELECT COUNT(DISTINCT contact_id) FROM Reminder WHERE kind = 'keep_in_touch'"));
    EXPECT_EQ(changed(), static_cast<size_t>(listed));
    // Once the pending list has been drained, a further start has nothing to do.
    EXPECT_EQ(changed(), 0u);
    EXPECT_EQ(rows(), incremental);
}

// Each time the change tracking cannot be trusted, the next start replans all five contacts, and
// the start after that finds nothing, which shows the tracking was put back.
TEST_F(KeepInTouchStartTest, AMissingOrChangedListMeansEveryContact) {
    for (int i = 0; i < 5; ++i) make_contact("c" + std::to_string(i), "high");
    EXPECT_EQ(changed(), 5u);
    EXPECT_EQ(changed(), 0u);
    // A migration that rebuilds the contact table drops its triggers.
    exec("DROP TRIGGER perf_keep_in_touch_contact_update");
    EXPECT_EQ(changed(), 5u);
    EXPECT_EQ(changed(), 0u);
    // With the pending table dropped, the next start plans every contact again.
    exec("DROP TABLE perf_keep_in_touch_pending");
    EXPECT_EQ(changed(), 5u);
    // Lowering all five to low with no cadence is seen as five changes, and their rows are
    // removed.
    exec("UPDATE Contact SET importance = 'low'");
    EXPECT_EQ(changed(), 5u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE kind = 'keep_in_touch'"), 0);
}

}  // namespace
