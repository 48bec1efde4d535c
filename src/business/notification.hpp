// Reminder notifications: turns reminders that have fallen due into a
// desktop notification (through the app's notifier) and the page event
// "tandrel:reminder-fired" (through the app's event sink).
//
// Scheduling a reminder arms a wake on the worker pool's one timer thread
// (a queue of deadlines, no thread per reminder) for the absolute instant of
// its trigger; a wake that comes early waits again for the rest.  The wake
// claims every due reminder of every user (business::reminder::
// claim_due_reminders, which marks them dispatched in one transaction) and
// announces each once (many past-due ones as one notice).  A safety claim
// every 60 seconds announces whatever fell due without a wake of its own (a
// trigger that does not parse as RFC 3339, a wake lost to a suspended
// machine).  At start-up the catch-up arms
// a wake for every pending reminder.
//
// Threading: any thread.  The Database lock is held only while claiming or
// reading reminders, never while notifying or emitting.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "storage/db.hpp"
#include "storage/models.hpp"
#include "util/platform.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace business::notification {

// The page's event: the reminder's record, with "event_title" when it
// belongs to an event.
inline constexpr const char* kReminderFiredEvent = "tandrel:reminder-fired";

struct Payload {
    std::string title;  // "周期提醒" for cadence, "定时提醒" otherwise
    std::string body;   // "{nickname} · {title}", or the title alone
    std::string tag;    // "reminder-{id}"
};
Payload reminder_payload(const models::Reminder& r);

// What a claimed reminder is for, read under the caller's Database lock:
// the event it belongs to as it stands now (a deleted one names nothing),
// with its start, place and contact (the event's own contact, else the
// reminder's).
struct EventFacts {
    std::string id, title, start_at, location, contact;
};
std::optional<EventFacts> event_of(db::Connection& conn, const models::Reminder& r);

// The notification of a claimed reminder, saying what it is for:
// - of an event: the event's title; as its text the start, the place and
//   the contact ("3月1日 09:30 · 会议室 · Lin", the missing ones left out);
//   it opens the event's page;
// - of a contact: the contact's name; as its text the payload's title and
//   the time ("周期提醒 · 3月1日 09:30"); it opens the contact's page;
// - of neither: the payload's title; as its text the time; it opens nothing.
// Texts are cut to kNoticeTextBytes.
platform::Notice reminder_notice(const models::Reminder& r, const std::optional<EventFacts>& event);
inline constexpr size_t kNoticeTextBytes = 200;
// A stored time as a notification says it, in local time ("3月1日 09:30");
// a text that is no time stands as it is.
std::string when_text(std::string_view stored);

// Reminders that fell due more than kPastDueAfter before the claim that took
// them are past due.  When one claim takes more than kMaxSeparatePastDue of
// them (the first start after a long pause, a pull of old rows), they make
// one notice, "有 N 条提醒已过期", in place of one each; likewise more than
// that many on time at once (a pull of rows due together) make one notice,
// "有 N 条提醒到期".  The page still gets every reminder's event.
inline constexpr std::chrono::seconds kPastDueAfter{120};
inline constexpr size_t kMaxSeparatePastDue = 3;
platform::Notice due_together_summary(size_t count);
platform::Notice past_due_summary(size_t count);

// Escapes the characters that notification servers with body markup
// interpret (& < > " '), for notifier implementations that show bodies as
// markup: nicknames and titles are the user's own text.
std::string escape_markup(const std::string& text);

// Arms the reminder's wake at its trigger time; a trigger that does not
// parse is left to the periodic safety claim.  Never fails.
void schedule_for_reminder(platform::App& app, const models::Reminder& r);
// The command: "trigger_at parse: {message}" when trigger_at is not RFC 3339.
Result<void> schedule_notification(platform::App& app, const std::string& trigger_at);
// Shows a notification now.
Result<void> fire(platform::App& app, const std::string& title, const std::string& body);
// Claims every reminder due now and announces each (notification, event).
void claim_and_announce(platform::App& app);
// Start-up: arms a wake for every pending reminder and starts the 60-second
// safety claim.
void startup_catch_up(platform::App& app);

// The clock the scheduler reads (tests replace it; nullptr restores the
// system clock).
using Clock = std::function<timeutil::TimePoint()>;
void set_clock(Clock clock);
timeutil::TimePoint clock_now();

// The period of the safety claim.
inline constexpr std::chrono::seconds kSafetyClaimPeriod{60};

}  // namespace business::notification
