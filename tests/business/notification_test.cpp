// The reminder scheduler with an injected clock: reminders fire once, on
// time, not when dismissed or deleted, and after a restart (catch-up).
#include "business/notification.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "business/reminder.hpp"
#include "commands/people_app.hpp"

namespace {

using namespace std::chrono_literals;
using peopletest::PeopleApp;
namespace notification = business::notification;

std::atomic<int64_t> fake_ms{0};

class Scheduler : public PeopleApp {
protected:
    void SetUp() override {
        fake_ms = timeutil::parse_rfc3339("2030-01-01T00:00:00Z")->time_since_epoch().count();
        notification::set_clock([] { return timeutil::TimePoint(std::chrono::milliseconds(fake_ms.load())); });
        PeopleApp::SetUp();
    }
    void TearDown() override {
        PeopleApp::TearDown();
        notification::set_clock(nullptr);
    }
    void advance(std::chrono::milliseconds d) { fake_ms += d.count(); }
    // Waits (real time) until `done` holds, or the time runs out.
    template <class Done>
    static bool wait_until(Done done, std::chrono::milliseconds limit = 3000ms) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return done();
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // Until n notifications were shown.
    bool wait_for(size_t n, std::chrono::milliseconds limit = 3000ms) {
        return wait_until([&] { return notifier_->count() >= n; }, limit);
    }
    // Until the page heard of n reminders (just after their notices).
    bool wait_for_events(size_t n) {
        return wait_until([&] {
            std::lock_guard lk(events_->mu);
            return events_->emitted.size() >= n;
        });
    }
    std::string create(const std::string& trigger, const std::string& extra = "") {
        auto r = ok("create_reminder",
                    R"({"input":{"user_id":"local-default","trigger_at":")" + trigger + "\"" + extra + "}}");
        return r["id"];
    }
};

TEST_F(Scheduler, FiresOnceOnTimeNotBefore) {
    std::string contact = ok("create_contact", R"({"input":{"user_id":"local-default","nickname":"Lin"}})")["id"];
    std::string id = create("2030-01-01T00:00:00.300Z", R"(,"contact_id":")" + contact + "\"");
    // An offset trigger for the same instant.
    std::string same = create("2030-01-01T08:00:00.300+08:00", R"(,"kind":"cadence")");

    std::this_thread::sleep_for(600ms);  // real time passes, the clock does not: nothing is due
    EXPECT_EQ(notifier_->count(), 0u);
    advance(299ms);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(notifier_->count(), 0u);

    advance(1ms);
    ASSERT_TRUE(wait_for(2));
    std::this_thread::sleep_for(700ms);  // both wakes ran; each reminder announced once
    ASSERT_EQ(notifier_->count(), 2u);
    std::set<std::pair<std::string, std::string>> shown(notifier_->shown.begin(), notifier_->shown.end());
    EXPECT_TRUE(shown.count({"Lin", "定时提醒 \xC2\xB7 " + notification::when_text("2030-01-01T00:00:00.300Z")}));
    EXPECT_TRUE(shown.count({"周期提醒", notification::when_text("2030-01-01T00:00:00.300Z")}));
    std::lock_guard lk(events_->mu);
    ASSERT_EQ(events_->emitted.size(), 2u);
    for (const auto& [name, payload] : events_->emitted) {
        EXPECT_EQ(name, "tandrel:reminder-fired");
        EXPECT_EQ(payload["dispatched"], false);
        EXPECT_TRUE(payload["id"] == id || payload["id"] == same);
    }
    auto listed = ok("list_reminders", R"({"user_id":"local-default"})");
    for (const auto& r : listed) EXPECT_EQ(r["dispatched"], true);
}

TEST_F(Scheduler, DismissedDeletedAndTwiceScheduled) {
    std::string dismissed = create("2030-01-01T00:00:00.200Z");
    std::string deleted = create("2030-01-01T00:00:00.200Z");
    std::string twice = create("2030-01-01T00:00:00.200Z");
    ok("dismiss_reminder", R"({"id":")" + dismissed + R"("})");
    ok("delete_reminder", R"({"id":")" + deleted + R"("})");
    ok("update_reminder", R"({"input":{"id":")" + twice + R"(","trigger_at":"2030-01-01T00:00:00.200Z"}})");
    advance(200ms);
    ASSERT_TRUE(wait_for(1));
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(notifier_->count(), 1u);
    std::lock_guard lk(events_->mu);
    ASSERT_EQ(events_->emitted.size(), 1u);
    EXPECT_EQ(events_->emitted[0].second["id"], twice);
}

TEST_F(Scheduler, CatchUpAfterRestartAndSafetyClaim) {
    // Left pending by an earlier run whose wakes died with it: one overdue, one
    // due later, one whose trigger is no date (due by its text).
    auto insert = [&](const std::string& id, const std::string& trigger) {
        auto locked = app_->database->lock();
        ASSERT_TRUE(locked.conn()
                        .execute("INSERT INTO Reminder (id, user_id, trigger_at, kind, created_at) VALUES (?1, "
                                 "'local-default', ?2, 'time', 'x')",
                                 {id, trigger})
                        .ok());
    };
    insert("overdue", "2029-12-31T23:00:00Z");
    insert("later", "2030-01-01T00:00:00.300Z");
    insert("odd", "2029-12-31 noon");
    open_app();
    notification::startup_catch_up(*app_);
    ASSERT_TRUE(wait_for(2));  // the overdue one, and the odd one whose text sorts below the clock text
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(notifier_->count(), 2u);
    advance(300ms);
    ASSERT_TRUE(wait_for(3));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(notifier_->count(), 3u);

    // A reminder without a wake of its own is announced by the next safety claim.
    insert("lost", "2029-01-01T00:00:00Z");
    notification::claim_and_announce(*app_);
    EXPECT_EQ(notifier_->count(), 4u);
    notification::claim_and_announce(*app_);
    EXPECT_EQ(notifier_->count(), 4u);
}

TEST(NotificationPayload, TitlesBodiesAndMarkup) {
    models::Reminder r;
    r.id = "r1";
    r.contact_nickname = "Lin";
    auto p = notification::reminder_payload(r);
    EXPECT_EQ(p.title, "定时提醒");
    EXPECT_EQ(p.body, "Lin \xC2\xB7 定时提醒");
    EXPECT_EQ(p.tag, "reminder-r1");
    r.kind = models::ReminderKind::cadence;
    r.contact_nickname = "";
    EXPECT_EQ(notification::reminder_payload(r).body, " \xC2\xB7 周期提醒");
    r.contact_nickname.reset();
    EXPECT_EQ(notification::reminder_payload(r).body, "周期提醒");
    EXPECT_EQ(notification::escape_markup("<b>A&B</b> \"'"), "&lt;b&gt;A&amp;B&lt;/b&gt; &quot;&#39;");
}

}  // namespace

namespace {

// What a reminder's notification says and opens: an event's title, with
// its start, place and contact (the event's own contact too) as the text;
// a contact's name; or the plain texts and the time of a reminder that
// belongs to nothing.  A deleted event falls back to the plain texts.  The
// page's event names the event.
TEST_F(Scheduler, NoticeSaysWhatTheReminderIsFor) {
    std::string lin = ok("create_contact", R"({"input":{"user_id":"local-default","nickname":"Lin"}})")["id"];
    const std::string start = "2031-01-01T00:00:00Z";
    auto event_with = [&](const std::string& title, const std::string& extra) {
        return ok("create_event", R"({"input":{"user_id":"local-default","title":")" + title +
                                      R"(","type":"meeting","start_at":")" + start + "\"" + extra + "}}")["id"]
            .get<std::string>();
    };
    std::string review = event_with("季度复盘 <b>&</b>", "");
    std::string dinner = event_with("晚餐", R"(,"location":"老地方")");
    std::string visit = event_with("拜访", R"(,"location":"会议室","contact_id":")" + lin + "\"");
    std::string gone = event_with("已删除的会", "");
    const std::string at = "2030-01-01T00:00:00.100Z";
    const std::string dot = " \xC2\xB7 ";
    const std::string when = notification::when_text(start);

    struct Case {
        std::string extra;  // the reminder's links
        std::string title, body, open, event_title;
    } cases[] = {
        {R"(,"event_id":")" + review + "\"", "季度复盘 <b>&</b>", when, "/events/" + review, "季度复盘 <b>&</b>"},
        {R"(,"event_id":")" + dinner + R"(","contact_id":")" + lin + "\"", "晚餐", when + dot + "老地方" + dot + "Lin",
         "/events/" + dinner, "晚餐"},
        // the event's own contact, though the reminder names none
        {R"(,"event_id":")" + visit + "\"", "拜访", when + dot + "会议室" + dot + "Lin", "/events/" + visit, "拜访"},
        {R"(,"contact_id":")" + lin + R"(","kind":"cadence")", "Lin", "周期提醒" + dot + notification::when_text(at),
         "/contacts/" + lin, ""},
        {"", "定时提醒", notification::when_text(at), "", ""},
        {R"(,"event_id":")" + gone + "\"", "定时提醒", notification::when_text(at), "", ""},
    };
    // Three at a time: more due at one moment would make one notice.
    std::map<std::string, const Case*> by_id;
    for (size_t i = 0; i < std::size(cases); ++i)
        by_id[create(i < 3 ? at : "2030-01-01T00:00:00.200Z", cases[i].extra)] = &cases[i];
    // The last reminder's event is deleted after it was made (elsewhere, and
    // a sync pass brought the deletion without the reminder's).
    {
        auto locked = app_->db().lock();
        ASSERT_TRUE(locked.conn().execute("UPDATE Event SET deleted_at = ?1 WHERE id = ?2", {at, gone}).ok());
    }
    advance(100ms);
    ASSERT_TRUE(wait_for(3));
    advance(100ms);
    ASSERT_TRUE(wait_for(std::size(cases)));
    ASSERT_TRUE(wait_for_events(std::size(cases)));
    std::lock_guard lk(notifier_->mu);
    ASSERT_EQ(notifier_->notices.size(), std::size(cases));
    std::set<std::tuple<std::string, std::string, std::string>> got, want;
    for (const auto& n : notifier_->notices) got.emplace(n.title, n.body, n.open_path);
    for (const auto& c : cases) want.emplace(c.title, c.body, c.open);
    EXPECT_EQ(got, want);
    std::lock_guard lk2(events_->mu);
    ASSERT_EQ(events_->emitted.size(), std::size(cases));
    for (const auto& [name, payload] : events_->emitted) {
        const Case& c = *by_id.at(payload["id"].get<std::string>());
        EXPECT_EQ(payload.value("event_title", ""), c.event_title) << c.extra;
    }
}

// The time a notification says: local month, day, hours and minutes; a
// text that is no time stands as it is.
TEST(NotificationText, WhenText) {
    EXPECT_EQ(notification::when_text("下周一"), "下周一");
    std::string t = notification::when_text("2031-03-05T09:07:00Z");
    EXPECT_NE(t.find("月"), std::string::npos) << t;
    EXPECT_NE(t.find("日 "), std::string::npos) << t;
    EXPECT_EQ(t.size() - t.rfind(' '), 6u) << t;  // " HH:MM"
}

}  // namespace

namespace {

// Many reminders found long past due at a start make one notice, and so do
// many due at one moment (a pull of rows due together); the page still
// hears of every one.  Three or fewer of each ring one by one.
TEST_F(Scheduler, ManyPastDueOrDueTogetherMakeOneNotice) {
    struct Case {
        int past_due, on_time;
        size_t notices;
        std::vector<std::string> summaries;
    } cases[] = {
        {3, 1, 4, {}},
        {500, 1, 2, {"有 500 条提醒已过期"}},
        {0, 3, 3, {}},
        {0, 40, 1, {"有 40 条提醒到期"}},
        {4, 5, 2, {"有 4 条提醒已过期", "有 5 条提醒到期"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.past_due) + " " + std::to_string(c.on_time));
        {
            auto locked = app_->database->lock();
            auto& conn = locked.conn();
            ASSERT_TRUE(conn.execute("DELETE FROM Reminder").ok());
            ASSERT_TRUE(conn.execute("BEGIN").ok());
            for (int i = 0; i < c.past_due; ++i)
                ASSERT_TRUE(conn.execute("INSERT INTO Reminder (id, user_id, trigger_at, kind, created_at) VALUES "
                                         "(?1, 'local-default', '2029-12-01T09:00:00Z', 'time', 'x')",
                                         {"old-" + std::to_string(i)})
                                .ok());
            // Due 30 s ago: on time for the claim that takes it.
            for (int i = 0; i < c.on_time; ++i)
                ASSERT_TRUE(conn.execute("INSERT INTO Reminder (id, user_id, trigger_at, kind, created_at) VALUES "
                                         "(?1, 'local-default', '2029-12-31T23:59:30Z', 'time', 'x')",
                                         {"now-" + std::to_string(i)})
                                .ok());
            ASSERT_TRUE(conn.execute("COMMIT").ok());
        }
        {
            std::lock_guard lk(notifier_->mu);
            notifier_->shown.clear();
            notifier_->notices.clear();
        }
        {
            std::lock_guard lk(events_->mu);
            events_->emitted.clear();
        }
        notification::claim_and_announce(*app_);
        std::lock_guard lk(notifier_->mu);
        EXPECT_EQ(notifier_->notices.size(), c.notices);
        std::vector<std::string> summaries;
        for (const auto& n : notifier_->notices)
            if (n.title == "Tandrel") summaries.push_back(n.body);
        std::sort(summaries.begin(), summaries.end());
        std::vector<std::string> want = c.summaries;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(summaries, want);
        std::lock_guard lk2(events_->mu);
        EXPECT_EQ(events_->emitted.size(), static_cast<size_t>(c.past_due + c.on_time));
    }
}

// A deleted contact's reminders are gone with it; one pulled or restored
// for a contact already deleted is never listed and never rings.
TEST_F(Scheduler, ADeletedContactsRemindersNeverRing) {
    std::string lin = ok("create_contact", R"({"input":{"user_id":"local-default","nickname":"Lin"}})")["id"];
    std::string mei = ok("create_contact", R"({"input":{"user_id":"local-default","nickname":"Mei"}})")["id"];
    create("2030-01-01T00:00:00.100Z", R"(,"contact_id":")" + lin + "\"");
    std::string kept = create("2030-01-01T00:00:00.100Z", R"(,"contact_id":")" + mei + "\"");
    ok("delete_contact", R"({"id":")" + lin + R"("})");
    {
        auto locked = app_->database->lock();
        // A row that arrives after the contact was deleted.
        ASSERT_TRUE(locked.conn()
                        .execute("INSERT INTO Reminder (id, user_id, contact_id, trigger_at, kind, created_at) "
                                 "VALUES ('pulled', 'local-default', ?1, '2030-01-01T00:00:00.100Z', 'time', 'x')",
                                 {lin})
                        .ok());
        auto pending = business::reminder::pending_triggers(locked.conn());
        ASSERT_TRUE(pending.ok());
        EXPECT_EQ(pending->size(), 1u);
    }
    auto listed = ok("list_reminders", R"({"user_id":"local-default"})");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], kept);
    EXPECT_EQ(ok("list_reminders", R"({"user_id":"local-default","contact_id":")" + lin + R"("})").size(), 0u);
    advance(100ms);
    ASSERT_TRUE(wait_for(1));
    std::this_thread::sleep_for(400ms);
    notification::claim_and_announce(*app_);
    std::lock_guard lk(notifier_->mu);
    ASSERT_EQ(notifier_->notices.size(), 1u);
    EXPECT_EQ(notifier_->notices[0].title, "Mei");
}

}  // namespace
