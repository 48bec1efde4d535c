#include "business/keep_in_touch.hpp"

#include <gtest/gtest.h>

#include "people_fixture.hpp"

namespace {

using peopletest::PeopleDb;

class KeepInTouchTest : public PeopleDb {
protected:
    std::string trigger_of(const std::string& contact_id) {
        return text_of("SELECT trigger_at FROM Reminder WHERE id = 'kit-" + contact_id +
                       "' AND kind = 'keep_in_touch'");
    }
};

TEST_F(KeepInTouchTest, TriggerFollowsCadenceImportanceAndOffset) {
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
        auto c = make_contact("x", k.importance);
        exec("UPDATE Contact SET last_interaction_at = '" + std::string(k.last) + "'" +
             (k.cadence ? ", keep_in_touch_cadence_days = " + std::to_string(*k.cadence) : "") + " WHERE id = '" +
             c.id + "'");
        // A stale row of the contact goes whatever its id.
        exec("INSERT INTO Reminder (id, user_id, contact_id, trigger_at, kind, created_at) VALUES ('old-" + c.id +
             "', 'local-default', '" + c.id + "', '2000-01-01T00:00:00Z', 'keep_in_touch', 'x')");
        ASSERT_TRUE(business::keep_in_touch::schedule_for_contact(conn(), c.id).ok());
        EXPECT_EQ(trigger_of(c.id), k.want) << k.importance << " " << k.last;
        EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE contact_id = '" + c.id + "'"),
                  std::string(k.want) == "<no row>" ? 0 : 1);
    }
}

TEST_F(KeepInTouchTest, UnparseableTimeKeepsRowMissingContactLosesIt) {
    auto c = make_contact("x", "high");
    ASSERT_TRUE(business::keep_in_touch::schedule_for_contact(conn(), c.id).ok());
    std::string kept = trigger_of(c.id);
    ASSERT_NE(kept, "<no row>");
    exec("UPDATE Contact SET last_interaction_at = '2024-05-01 10:00:00' WHERE id = '" + c.id + "'");
    ASSERT_TRUE(business::keep_in_touch::schedule_for_contact(conn(), c.id).ok());
    EXPECT_EQ(trigger_of(c.id), kept);

    exec(
        "INSERT INTO Reminder (id, user_id, trigger_at, kind, created_at) VALUES ('kit-ghost', 'local-default', "
        "'2024-01-01T00:00:00Z', 'keep_in_touch', 'x')");
    exec("UPDATE Reminder SET contact_id = NULL WHERE id = 'kit-ghost'");
    EXPECT_TRUE(business::keep_in_touch::schedule_for_contact(conn(), "ghost").ok());
}

TEST_F(KeepInTouchTest, HugeCadenceFailsWithMessageAndWritesNothing) {
    auto c = make_contact("x", "low", 1);
    exec("UPDATE Contact SET keep_in_touch_cadence_days = 9223372036854775807 WHERE id = '" + c.id + "'");
    auto r = business::keep_in_touch::schedule_for_contact(conn(), c.id);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().to_text().find("out of range"), std::string::npos);
    EXPECT_EQ(trigger_of(c.id), "<no row>");
    exec("UPDATE Contact SET keep_in_touch_cadence_days = 3000000 WHERE id = '" + c.id + "'");  // past year 9999
    EXPECT_FALSE(business::keep_in_touch::schedule_for_contact(conn(), c.id).ok());
}

TEST_F(KeepInTouchTest, ScheduleAllCountsContactsAndGoesOnPastAFailure) {
    for (int i = 0; i < 3; ++i) make_contact("low" + std::to_string(i));
    auto n = business::keep_in_touch::schedule_all(conn());
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 3u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder"), 0);

    exec("DELETE FROM Contact");
    exec(
        "INSERT INTO Contact (id, user_id, nickname, importance, last_interaction_at, created_at, updated_at, "
        "keep_in_touch_cadence_days) VALUES "
        "('a', 'local-default', 'a', 'high', '2024-05-01T00:00:00Z', 'x', 'x', NULL), "
        "('b', 'local-default', 'b', 'low', '2024-05-01T00:00:00Z', 'x', 'x', 9223372036854775807), "
        "('c', 'local-default', 'c', 'high', '2024-05-01T00:00:00Z', 'x', 'x', NULL)");
    testing::internal::CaptureStderr();
    auto planned = business::keep_in_touch::schedule_all(conn());
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(planned.ok()) << planned.error().to_text();
    EXPECT_EQ(*planned, 2u);
    EXPECT_FALSE(conn().in_transaction());
    // 'b' cannot be planned: it is logged and gets none; the contacts on
    // either side of it get theirs.
    EXPECT_EQ(trigger_of("a"), "2024-05-31T00:00:00.000Z");
    EXPECT_EQ(trigger_of("b"), "<no row>");
    EXPECT_EQ(trigger_of("c"), "2024-05-31T00:00:00.000Z");
    EXPECT_NE(log.find("[keep_in_touch] plan for b failed: keep-in-touch cadence of 9223372036854775807 days"),
              std::string::npos)
        << log;
}

}  // namespace
