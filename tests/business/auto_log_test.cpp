#include "business/auto_log.hpp"

#include <gtest/gtest.h>

#include "people_fixture.hpp"
#include "util/time.hpp"

namespace {

using peopletest::PeopleDb;

class AutoLogTest : public PeopleDb {
protected:
    std::string ago(int64_t seconds) { return timeutil::format_utc(timeutil::now() - std::chrono::seconds(seconds)); }
    void event(const std::string& id, const std::optional<std::string>& end, const char* archived = "NULL") {
        exec(
            "INSERT INTO Event (id, user_id, title, event_type, start_at, end_at, archived_at, created_at, "
            "updated_at) VALUES ('" +
            id + "', 'local-default', 'T', 'meeting', '2020-01-01T00:00:00Z', " + (end ? "'" + *end + "'" : "NULL") +
            ", " + archived + ", 'x', 'x')");
    }
    void participant(const std::string& event_id, const std::string& contact_id) {
        exec("INSERT INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, relation_type) VALUES ('" +
             event_id + contact_id + "', 'local-default', 'event', '" + event_id + "', 'contact', '" + contact_id +
             "', 'participated')");
    }
    std::string last_of(const std::string& id) {
        return text_of("SELECT last_interaction_at FROM Contact WHERE id = '" + id + "'");
    }
};

// The meeting is logged once per live participant as an interaction of the
// event; each time is then the latest of the contact's interactions, so a
// later one (also one written in SQLite's own form, later as an instant
// although it sorts before "…T…" as text) keeps its contact's time.
TEST_F(AutoLogTest, LogsParticipantsOnceAndTimesFollowTheirInteractions) {
    auto a = make_contact("A", "high");
    auto b = make_contact("B", "high");
    auto later = make_contact("C", "high");
    auto spaced = make_contact("D", "high");
    auto gone = make_contact("E", "high");
    std::string end = ago(7200);
    std::string hour_after = timeutil::format_utc(*timeutil::parse_rfc3339(end) + std::chrono::hours(1));
    std::string spaced_text = hour_after.substr(0, 10) + " " + hour_after.substr(11, 8);
    auto interaction = [&](const std::string& id, const std::string& contact, const std::string& at) {
        exec("INSERT INTO Interaction (id, user_id, contact_id, occurred_at, summary, source, created_at) VALUES ('" +
             id + "', 'local-default', '" + contact + "', '" + at + "', 's', 'manual', 'c')");
        exec("UPDATE Contact SET last_interaction_at = '" + at + "' WHERE id = '" + contact + "'");
    };
    interaction("old-a", a.id, "2020-01-01T00:00:00Z");
    interaction("old-b", b.id, "2020-01-01T00:00:00Z");
    interaction("future", later.id, "2999-01-01T00:00:00Z");
    interaction("spaced", spaced.id, spaced_text);
    exec("UPDATE Contact SET deleted_at = 'x' WHERE id = '" + gone.id + "'");
    event("e1", end);
    for (const auto* c : {&a, &b, &later, &spaced, &gone}) participant("e1", c->id);
    // Not selected: in the future, archived, no end, no participants, deleted.
    event("future", timeutil::format_utc(timeutil::now() + std::chrono::hours(2)));
    participant("future", a.id);
    event("archived", ago(3600), "'x'");
    participant("archived", a.id);
    event("open", std::nullopt);
    participant("open", a.id);
    event("alone", ago(3600));
    event("deleted", ago(3600));
    exec("UPDATE Event SET deleted_at = 'x' WHERE id = 'deleted'");
    participant("deleted", a.id);

    auto n = business::auto_log::run(conn(), business::auto_log::kAutoLogWindowSeconds);
    ASSERT_TRUE(n.ok()) << n.error().to_text();
    EXPECT_EQ(*n, 2u);
    EXPECT_EQ(last_of(a.id), end);
    EXPECT_EQ(last_of(b.id), end);
    EXPECT_EQ(last_of(later.id), "2999-01-01T00:00:00Z");
    EXPECT_EQ(last_of(spaced.id), spaced_text);
    // A, B and C: D's time is no RFC 3339, and E, deleted, is neither
    // logged nor re-planned.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE kind = 'keep_in_touch'"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE kind = 'keep_in_touch' AND contact_id = '" + gone.id + "'"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Interaction WHERE source = 'event' AND source_ref = 'e1' AND event_id = "
                    "'e1' AND occurred_at = '" +
                    end + "' AND summary = 'T'"),
              4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Interaction WHERE contact_id = '" + gone.id + "'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Interaction WHERE event_id <> 'e1'"), 0);
    EXPECT_FALSE(conn().in_transaction());

    // The next start logs nobody twice; a logged meeting the user deleted
    // stays deleted and its contact's time goes back.
    exec("UPDATE Interaction SET deleted_at = 'x' WHERE source = 'event' AND contact_id = '" + a.id + "'");
    auto again = business::auto_log::run(conn(), business::auto_log::kAutoLogWindowSeconds);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, 1u);
    EXPECT_EQ(last_of(a.id), "2020-01-01T00:00:00Z");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Interaction WHERE source = 'event'"), 4);
    auto third = business::auto_log::run(conn(), business::auto_log::kAutoLogWindowSeconds);
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(*third, 0u);
}

// A start after the one that logged a meeting leaves its participants'
// plans alone while their times stand: nothing is re-planned (and so
// nothing listed for the next start's re-plan).
TEST_F(AutoLogTest, ALaterStartLeavesThePlansOfLoggedParticipants) {
    auto a = make_contact("A", "high");
    auto b = make_contact("B", "medium");
    event("e1", ago(7200));
    participant("e1", a.id);
    participant("e1", b.id);
    ASSERT_TRUE(business::auto_log::run(conn(), business::auto_log::kAutoLogWindowSeconds).ok());
    const std::string plans =
        "SELECT GROUP_CONCAT(id || '@' || trigger_at || '@' || created_at) FROM (SELECT * FROM "
        "Reminder WHERE kind = 'keep_in_touch' ORDER BY id)";
    const std::string before = text_of(plans);
    exec("DELETE FROM perf_keep_in_touch_pending");
    auto again = business::auto_log::run(conn(), business::auto_log::kAutoLogWindowSeconds);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, 0u);
    EXPECT_EQ(text_of(plans), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM perf_keep_in_touch_pending"), 0);
}

// Ends written with any offset, or in SQLite's own form, are found by the
// instant they name, whatever local date their text starts with.
TEST_F(AutoLogTest, EndsInAnyOffsetAreFoundByTheirInstant) {
    using std::chrono::hours;
    using std::chrono::minutes;
    const auto now = timeutil::now();
    const auto sqlite_form = [](timeutil::TimePoint t) {
        std::string u = timeutil::format_utc(t);
        return u.substr(0, 10) + " " + u.substr(11, 8);
    };
    struct Case {
        const char* id;
        std::string end;
        bool logged;
    };
    const Case cases[] = {
        {"east-2h", timeutil::format_rfc3339(now - hours(2), 14 * 60), true},
        {"west-2h", timeutil::format_rfc3339(now - hours(2), -12 * 60), true},
        {"west-6d22h", timeutil::format_rfc3339(now - hours(6 * 24 + 22), -12 * 60), true},
        {"east-6d22h", timeutil::format_rfc3339(now - hours(6 * 24 + 22), 14 * 60), true},
        {"sqlite-2h", sqlite_form(now - hours(2)), true},
        {"east-7d2h", timeutil::format_rfc3339(now - hours(7 * 24 + 2), 14 * 60), false},
        {"west-7d2h", timeutil::format_rfc3339(now - hours(7 * 24 + 2), -12 * 60), false},
        {"east-in-2h", timeutil::format_rfc3339(now + hours(2), 14 * 60), false},
        {"west-in-30m", timeutil::format_rfc3339(now + minutes(30), -12 * 60), false},
    };
    for (const auto& c : cases) {
        auto who = make_contact(c.id, "high");
        event(c.id, c.end);
        participant(c.id, who.id);
    }
    auto n = business::auto_log::run(conn(), business::auto_log::kAutoLogWindowSeconds);
    ASSERT_TRUE(n.ok()) << n.error().to_text();
    for (const auto& c : cases)
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM Interaction WHERE event_id = '") + c.id + "'"),
                  c.logged ? 1 : 0)
            << c.id << " " << c.end;
}

// The logged meeting's id derives from the event and the contact: a
// device that logs the same meeting (here: the same file once its logged
// rows are gone) writes the same rows, so two devices make one interaction
// per participant, not two.
TEST_F(AutoLogTest, AMeetingIsLoggedUnderTheSameIdsOnEveryDevice) {
    auto a = make_contact("A", "high");
    auto b = make_contact("B", "high");
    event("e1", ago(7200));
    participant("e1", a.id);
    participant("e1", b.id);
    auto logged = [&]() {
        EXPECT_TRUE(business::auto_log::run(conn(), business::auto_log::kAutoLogWindowSeconds).ok());
        return text_of(
            "SELECT group_concat(id, ' ') FROM (SELECT id FROM Interaction WHERE event_id = 'e1' "
            "ORDER BY contact_id)");
    };
    const std::string first = logged();
    EXPECT_EQ(first.size(), 2 * 36 + 1) << first;
    exec("DELETE FROM Interaction");
    EXPECT_EQ(logged(), first);
    EXPECT_NE(first.substr(0, 36), first.substr(37));
}

TEST_F(AutoLogTest, FailsCleanlyWithoutTables) {
    auto mem = db::Database::open_memory();
    ASSERT_TRUE(mem.ok());
    auto locked = (*mem)->lock();
    auto r = business::auto_log::run(locked.conn(), 604800);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().to_text().find("no such table"), std::string::npos);
}

}  // namespace
