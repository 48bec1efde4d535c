// Two devices settle how an event ends: a meeting one device moved ahead
// is not left in the archive by the other's start-up sweep, which saw its
// old time; and an event that ends archived or deleted keeps no lead-time
// reminder that could still ring, on either device, whichever device made
// the reminder.
#include <gtest/gtest.h>

#include <string>

#include "two_linked_devices.hpp"

namespace {

using nlohmann::json;
const std::string kMe = "local-default";

class EventEnds : public synctest::TwoLinkedDevices {
protected:
    std::string make_event(const char* start, const char* end, int lead) {
        return call(app_a, "create_event",
                    {{"input",
                      {{"user_id", kMe},
                       {"title", "周会"},
                       {"type", "meeting"},
                       {"start_at", start},
                       {"end_at", end},
                       {"reminder_lead_minutes", lead}}}})
            .value("id", "");
    }
    // The event's lead-time reminders that could still ring.
    static int64_t ringing(synctest::SyncDb& d, const std::string& event) {
        return d.count("SELECT COUNT(*) FROM Reminder WHERE event_id = '" + event +
                       "' AND id LIKE 'auto-rem-%' AND deleted_at IS NULL AND dispatched = 0");
    }
};

// The fixture's clock reads 2026-12-10 08:00.  b moves last week's meeting
// to tomorrow; a, which has not heard of it, archives it at its start.
TEST_F(EventEnds, AMeetingMovedAheadElsewhereLeavesTheArchiveItsOldTimePutItIn) {
    const std::string e = make_event("2026-12-07T08:00:00.000Z", "2026-12-07T09:00:00.000Z", 15);
    pass(a, "a");
    pass(b, "b");
    later();
    call(app_b, "update_event",
         {{"input", {{"id", e}, {"start_at", "2026-12-11T08:00:00.000Z"}, {"end_at", "2026-12-11T09:00:00.000Z"}}}});
    pass(b, "b");
    later();
    ASSERT_EQ(call(app_a, "archive_sweep", {{"user_id", kMe}}), 1);
    settle();
    for (auto* d : {&a, &b}) {
        SCOPED_TRACE(d == &a ? "a" : "b");
        EXPECT_EQ(d->count("SELECT COUNT(*) FROM Event WHERE id = '" + e +
                           "' AND archived_at IS NULL AND start_at = '2026-12-11T08:00:00.000Z'"),
                  1);
        EXPECT_EQ(d->count("SELECT COUNT(*) FROM Reminder WHERE event_id = '" + e +
                           "' AND deleted_at IS NULL AND dispatched = 0 AND trigger_at = '2026-12-11T07:45:00.000Z'"),
                  1);
    }
}

// A past meeting the sweep archived on a, whose reminder never rang there
// (the program was not running): b takes the archive, and neither device
// keeps a reminder that would ring for it.
TEST_F(EventEnds, AnArchivedMeetingKeepsNoReminderThatWouldRing) {
    const std::string e = make_event("2026-12-07T08:00:00.000Z", "2026-12-07T09:00:00.000Z", 15);
    pass(a, "a");
    pass(b, "b");
    ASSERT_EQ(ringing(b, e), 1);
    later();
    ASSERT_EQ(call(app_a, "archive_sweep", {{"user_id", kMe}}), 1);
    settle();
    for (auto* d : {&a, &b}) {
        SCOPED_TRACE(d == &a ? "a" : "b");
        EXPECT_EQ(d->count("SELECT COUNT(*) FROM Event WHERE id = '" + e + "' AND archived_at IS NOT NULL"), 1);
        EXPECT_EQ(ringing(*d, e), 0);
    }
}

// An archived meeting brought back from the archive on a while b deleted
// it: a's new lead-time reminder ("~2") is taken away with the event on
// both devices.
TEST_F(EventEnds, AMeetingBroughtBackWhileDeletedElsewhereKeepsNoReminder) {
    const std::string e = make_event("2026-12-20T08:00:00.000Z", "2026-12-20T09:00:00.000Z", 30);
    call(app_a, "update_event", {{"input", {{"id", e}, {"archived_at", "2026-12-10T08:00:00.000Z"}}}});
    pass(a, "a");
    pass(b, "b");
    later();
    call(app_b, "delete_event", {{"id", e}});
    pass(b, "b");
    later();
    call(app_a, "update_event", {{"input", {{"id", e}, {"archived_at", nullptr}}}});
    ASSERT_EQ(ringing(a, e), 1) << "bringing it back makes a new reminder";
    settle();
    for (auto* d : {&a, &b}) {
        SCOPED_TRACE(d == &a ? "a" : "b");
        EXPECT_EQ(d->count("SELECT COUNT(*) FROM Event WHERE id = '" + e + "' AND deleted_at IS NOT NULL"), 1);
        EXPECT_EQ(d->count("SELECT COUNT(*) FROM Reminder WHERE event_id = '" + e + "' AND deleted_at IS NULL"), 0);
    }
}

class FarBehind : public synctest::TwoLinkedDevices {};

// A device far behind (its pull stops at the pass's bound of pages, here
// one row a page) sends what it made and deleted in the same pass; its
// edit of a record the service holds waits for the pull to end.
TEST_F(FarBehind, SendsWhatItMadeBeforeItsPullEnds) {
    const std::string kept =
        call(app_a, "create_contact", {{"input", {{"user_id", kMe}, {"nickname", "老张"}}}}).value("id", "");
    const std::string dropped =
        call(app_a, "create_contact", {{"input", {{"user_id", kMe}, {"nickname", "老李"}}}}).value("id", "");
    pass(a, "a");
    add_far_notes("far-note-", 60);
    testsupport::FakeCloudStore::Quirks quirks;
    quirks.page_rows = 1;
    store.set_quirks(quirks);
    later();
    const std::string made =
        call(app_a, "create_contact", {{"input", {{"user_id", kMe}, {"nickname", "小王"}}}}).value("id", "");
    call(app_a, "update_contact", {{"input", {{"id", kept}, {"phone", "222"}}}});
    call(app_a, "delete_contact", {{"id", dropped}});

    auto r = cloud_sync::sync_once(a.conn);
    ASSERT_TRUE(r.ok()) << r.error().to_text();
    ASSERT_FALSE(r->pulled_to_end);
    auto held = [&](const std::string& id) {
        auto rows = store.rows();
        auto it = rows.find({"contact", id});
        return it == rows.end() ? json() : it->second.data;
    };
    EXPECT_EQ(held(made).value("nickname", ""), "小王");
    EXPECT_TRUE(held(dropped).value("deleted_at", json()).is_string());
    EXPECT_TRUE(held(kept).value("phone", json()).is_null()) << "the edit waits for the pull's end";

    r = cloud_sync::sync_once(a.conn);
    ASSERT_TRUE(r.ok()) << r.error().to_text();
    ASSERT_TRUE(r->pulled_to_end);
    EXPECT_EQ(held(kept).value("phone", ""), "222");
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM Note WHERE id LIKE 'far-note-%'"), 60);
}

}  // namespace
