/*
 * Tests the reminder module directly on a connection from the people fixture. The helper `make`
 * creates a reminder for the default user and returns it, and `at` turns RFC 3339 text into a time
 * point for claiming. The tests cover kind defaults, dismissal, updates and repeated soft
 * deletion. They check that keep_in_touch rows never count against a list's limit and are never
 * claimed. Claiming compares instants, so a UTC time and an offset time that name the same moment
 * fall due together, and a claimed reminder is never returned twice.
 */
#include "business/reminder.hpp"

#include <gtest/gtest.h>

#include <set>

#include "people_fixture.hpp"

namespace {

using peopletest::PeopleDb;
namespace rem = business::reminder;

class ReminderTest : public PeopleDb {
protected:
    // When creation fails, this records a nonfatal failure and returns a default Reminder, so the
    // calling test goes on with an empty id.
    models::Reminder make(const std::string& trigger, std::optional<std::string> contact = std::nullopt,
                          std::optional<models::ReminderKind> kind = std::nullopt) {
        models::CreateReminderInput in;
        in.user_id = "local-default";
        in.trigger_at = trigger;
        in.contact_id = contact;
        in.kind = kind;
        auto r = rem::create(conn(), in);
        EXPECT_TRUE(r.ok()) << r.error().to_text();
        return r ? *r : models::Reminder{};
    }
    // The text must parse, because the optional result is dereferenced without a check.
    timeutil::TimePoint at(const char* text) { return *timeutil::parse_rfc3339(text); }
};

TEST_F(ReminderTest, CreateDefaultsAndFlags) {
    auto c = make_contact("Lin");
    auto r = make("2030-01-01T00:00:00Z", c.id);
    EXPECT_EQ(r.kind, models::ReminderKind::time);
    EXPECT_FALSE(r.dispatched);
    EXPECT_EQ(r.contact_nickname, "Lin");
    // A 24-character stamp is the millisecond form, e.g. "2030-01-01T00:00:00.000Z".
    EXPECT_EQ(r.created_at.size(), 24u);

    ASSERT_TRUE(rem::dismiss(conn(), r.id).ok());
    // Dismissing an unknown id is not an error.
    ASSERT_TRUE(rem::dismiss(conn(), "no-such").ok());
    EXPECT_TRUE(rem::list(conn(), "local-default", std::nullopt, std::nullopt, false, std::nullopt)->empty());
    EXPECT_EQ(rem::list(conn(), "local-default", std::nullopt, std::nullopt, true, std::nullopt)->size(), 1u);

    models::UpdateReminderInput up;
    up.id = r.id;
    up.dismissed = false;
    up.kind = models::ReminderKind::cadence;
    auto u = rem::update(conn(), up);
    ASSERT_TRUE(u.ok());
    EXPECT_FALSE(u->dismissed);
    EXPECT_EQ(u->kind, models::ReminderKind::cadence);

    models::UpdateReminderInput none;
    none.id = r.id;
    // With only an id set there is nothing to update, and the call must fail.
    EXPECT_NE(rem::update(conn(), none).error().to_text().find("syntax error"), std::string::npos);
    none.id = "missing";
    none.dismissed = true;
    EXPECT_EQ(rem::update(conn(), none).error().to_text(), "Query returned no rows");

    ASSERT_TRUE(rem::remove(conn(), r.id).ok());
    std::string first = text_of("SELECT deleted_at FROM Reminder");
    // A second removal succeeds and leaves the first deleted_at in place.
    ASSERT_TRUE(rem::remove(conn(), r.id).ok());
    EXPECT_EQ(text_of("SELECT deleted_at FROM Reminder"), first);
    EXPECT_TRUE(rem::list(conn(), "local-default", std::nullopt, std::nullopt, true, std::nullopt)->empty());
}

TEST_F(ReminderTest, KeepInTouchRowsNeverEatTheLimit) {
    auto c = make_contact("Lin");
    for (int i = 0; i < 3; ++i)
        exec("INSERT INTO Reminder (id, user_id, contact_id, trigger_at, kind, created_at) VALUES ('kit" +
             std::to_string(i) + "', 'local-default', '" + c.id + "', '2000-01-0" + std::to_string(i + 1) +
             "T00:00:00Z', 'keep_in_touch', 'x')");
    // The three keep_in_touch rows are already due in 2000, yet a limit of 2 still returns the two
    // time reminders below.
    make("2030-01-01T00:00:00Z");
    make("2030-01-02T00:00:00Z");
    auto two = rem::list(conn(), "local-default", std::nullopt, std::nullopt, false, 2);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ(rem::list(conn(), "local-default", std::nullopt, std::nullopt, false, 0)->size(), 0u);
    EXPECT_EQ(rem::list_pending(conn())->size(), 2u);

    models::UpdateReminderInput up;
    up.id = "kit0";
    up.dismissed = true;
    // The row's kind cannot be read back as a ReminderKind, so the update fails.
    EXPECT_EQ(rem::update(conn(), up).error().to_text(), "invalid ReminderKind: keep_in_touch");
    // Only the two time reminders are claimed, even at 2100.
    EXPECT_TRUE(rem::claim_due_reminders(conn(), at("2100-01-01T00:00:00Z"))->size() == 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE kind = 'keep_in_touch' AND dispatched = 1"), 0);
}

TEST_F(ReminderTest, ClaimComparesInstantsOnceAndSkipsDismissedAndDeleted) {
    auto utc = make("2025-03-01T09:30:00.000Z");
    auto shanghai = make("2025-03-01T17:30:00.000+08:00");  // the same instant
    auto later = make("2025-03-01T09:31:00Z");
    auto plain = make("2025-03-01 09:00");  // SQLite's own form, no zone: UTC
    auto free_text = make("soon");          // never a date: compared as text
    auto dismissed = make("2025-03-01T09:00:00Z");
    auto deleted = make("2025-03-01T09:00:00Z");
    ASSERT_TRUE(rem::dismiss(conn(), dismissed.id).ok());
    ASSERT_TRUE(rem::remove(conn(), deleted.id).ok());

    // One millisecond before 09:30 UTC, only the zoneless 09:00 row is due; the dismissed and
    // deleted 09:00 rows are skipped.
    auto early = rem::claim_due_reminders(conn(), at("2025-03-01T09:29:59.999Z"));
    ASSERT_TRUE(early.ok());
    ASSERT_EQ(early->size(), 1u);
    EXPECT_EQ((*early)[0].id, plain.id);

    auto due = rem::claim_due_reminders(conn(), at("2025-03-01T09:30:00.000Z"));
    ASSERT_TRUE(due.ok());
    std::set<std::string> ids;
    for (const auto& r : *due) {
        ids.insert(r.id);
        // Rows come back as they were read before the claim marked them dispatched.
        EXPECT_FALSE(r.dispatched);  // as read
    }
    EXPECT_EQ(ids, (std::set<std::string>{utc.id, shanghai.id}));
    // A claim at the same instant finds nothing, because the first claim already took both rows.
    EXPECT_TRUE(rem::claim_due_reminders(conn(), at("2025-03-01T09:30:00.000Z"))->empty());
    EXPECT_FALSE(conn().in_transaction());

    auto rest = rem::claim_due_reminders(conn(), at("2025-03-02T00:00:00Z"));
    ASSERT_EQ(rest->size(), 1u);
    EXPECT_EQ((*rest)[0].id, later.id);
    // "soon" > "2…" as text: due only once the clock text passes it, which it never does.
    EXPECT_EQ(count("SELECT dispatched FROM Reminder WHERE id = '" + free_text.id + "'"), 0);
}

}  // namespace
