/*
 * Turns reminders that have fallen due into desktop notices and page events. claim() holds the
 * Database lock only while it claims every due reminder, reads each one's event and builds the
 * notices; it announces after letting the lock go. arm() runs claim at an absolute system-clock
 * deadline on the pool's timer and re-arms when woken early, while arm_safety_claim repeats claim
 * every kSafetyClaimPeriod. Each wake carries a Handles copy of the App's pointers. clock_now()
 * reads the clock a test installed with set_clock, else the system clock.
 */
#include "business/notification.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "business/reminder.hpp"
#include "storage/db.hpp"
#include "util/log.hpp"
#include "util/tasks.hpp"
#include "util/utf8.hpp"

namespace business::notification {

namespace {

// clock_mu guards test_clock, since set_clock may run while wakes on pool threads call clock_now.
std::mutex clock_mu;
Clock test_clock;

// A text of the notice cut to its bound, marked "…" where cut.
std::string utf8_cut_text(std::string_view text) {
    // Example: a 250-byte text is cut by utf8::cut to the 200-byte bound and gets the three-byte
    // marker, so a cut text can run three bytes past kNoticeTextBytes.
    if (text.size() <= kNoticeTextBytes) return std::string(text);
    return std::string(utf8::cut(text, kNoticeTextBytes)) + "\xE2\x80\xA6";
}

// What a wake needs of the application, held by value so that a wake
// never reaches into an App that is being taken down.
struct Handles {
    std::shared_ptr<db::Database> database;
    std::shared_ptr<platform::Notifier> notifier;
    std::shared_ptr<platform::EventSink> events;
    tasks::Pool* pool = nullptr;  // the pool the wake runs on outlives it
};

// A null notifier or event sink is copied as is and makes announce skip that channel; a null pool
// makes arm and arm_safety_claim do nothing.
Handles handles_of(platform::App& app) { return Handles{app.database, app.notifier, app.events, app.pool.get()}; }

// A claimed reminder and the event it belongs to.
struct Claimed {
    models::Reminder reminder;
    std::optional<EventFacts> event;
};

// Notices may be summaries, but events go out one per claimed reminder, so the page sees every
// reminder even when the notices were folded together.
void announce(const Handles& h, const std::vector<Claimed>& claimed, const std::vector<platform::Notice>& notices) {
    if (h.notifier)
        for (const auto& n : notices) h.notifier->notify_about(n);
    if (h.events) {
        for (const auto& c : claimed) {
            jsonutil::OJson payload = c.reminder;
            if (c.event) payload["event_title"] = utf8_cut_text(c.event->title);
            h.events->emit(kReminderFiredEvent, payload);
        }
    }
}

// Fell due well before the claim that took it (the program was not running,
// or a pull brought it in late); an unreadable trigger counts as on time.
bool past_due(const models::Reminder& r, timeutil::TimePoint now) {
    // Example: a trigger at 10:00 claimed at 10:03 is past due (10:02 < 10:03); claimed at
    // 10:01:30 it is on time. A trigger that does not parse yields false.
    auto when = timeutil::parse_instant(r.trigger_at);
    return when && *when + kPastDueAfter < now;
}

// A failed claim is logged and announces nothing. The inner block's end releases the lock before
// announce, so notifier and event sink never run under it.
void claim(const Handles& h) {
    if (!h.database) return;
    std::vector<Claimed> claimed;
    std::vector<platform::Notice> notices;
    {
        auto locked = h.database->lock();
        // now is read once, so both past_due passes below judge each reminder against the same
        // instant.
        auto now = clock_now();
        auto r = business::reminder::claim_due_reminders(locked.conn(), now);
        if (!r) {
            applog::line("notification", std::string("claim_due_reminders failed: ") + r.error().to_text());
            return;
        }
        claimed.reserve(r->size());
        size_t late = 0;
        for (auto& reminder : *r) {
            // Counted before the reminder is moved into claimed; the later pass re-reads it from
            // claimed.
            late += past_due(reminder, now) ? 1 : 0;
            auto event = event_of(locked.conn(), reminder);
            claimed.push_back(Claimed{std::move(reminder), std::move(event)});
        }
        // Many that fell due long ago make one notice, and so do many due
        // together; the page lists each.
        size_t on_time = claimed.size() - late;
        // Example: 4 late and 1 on time: 4 > 3 gives one past-due summary, and the on-time one
        // gets its own notice. Exactly 3 late stay 3 separate notices.
        bool summarise_late = late > kMaxSeparatePastDue;
        bool summarise_on_time = on_time > kMaxSeparatePastDue;
        for (const auto& c : claimed) {
            bool summarised = past_due(c.reminder, now) ? summarise_late : summarise_on_time;
            if (!summarised) notices.push_back(reminder_notice(c.reminder, c.event));
        }
        // Summaries follow the separate notices in the announce order.
        if (summarise_on_time) notices.push_back(due_together_summary(on_time));
        if (summarise_late) notices.push_back(past_due_summary(late));
    }
    announce(h, claimed, notices);
}

// Wakes at or after `deadline` (system clock), then claims.  The pool's timer
// counts a relative delay on a steady clock, so a wake that finds the
// deadline not yet reached waits again for the rest.
void arm(Handles h, timeutil::TimePoint deadline) {
    if (!h.pool) return;
    auto now = clock_now();
    // A deadline already reached means an immediate claim on the pool, with no timer.
    if (deadline <= now) {
        h.pool->spawn([h] { claim(h); });
        return;
    }
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // Example: deadline 30 s away; the timer fires after 30 s of steady time. If the system clock
    // was set back 5 s meanwhile, clock_now is still short of the deadline and arm re-arms for the
    // remaining 5 s.
    h.pool->spawn_after(delay, [h, deadline] {
        if (clock_now() < deadline)
            arm(h, deadline);
        else
            claim(h);
    });
}

// Each run claims and then schedules the next, so a single call starts a chain that repeats every
// period for as long as the pool runs it; each extra call starts another chain.
void arm_safety_claim(Handles h) {
    if (!h.pool) return;
    h.pool->spawn_after(std::chrono::duration_cast<std::chrono::milliseconds>(kSafetyClaimPeriod), [h] {
        claim(h);
        arm_safety_claim(h);
    });
}

}  // namespace

void set_clock(Clock clock) {
    std::lock_guard lk(clock_mu);
    test_clock = std::move(clock);
}

timeutil::TimePoint clock_now() {
    {
        std::lock_guard lk(clock_mu);
        if (test_clock) return test_clock();
    }
    return timeutil::now();
}

Payload reminder_payload(const models::Reminder& r) {
    Payload p;
    p.title = r.kind == models::ReminderKind::cadence ? "周期提醒" : "定时提醒";
    p.body = r.contact_nickname ? *r.contact_nickname + " \xC2\xB7 " + p.title : p.title;
    p.tag = "reminder-" + r.id;
    return p;
}

namespace {

// An id as one segment of a page address (ids from a backup or the service
// may hold any character).
std::string path_segment(const std::string& id) {
    // Bytes other than ASCII letters, digits and - _ . ~ become %XX in upper-case hex, one triple
    // per byte, so a multi-byte character gives several. Example: '/' (0x2F) becomes "%2F".
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : id) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

// The notice's third member is empty, as for a reminder of neither event nor contact: it opens no
// page.
platform::Notice past_due_summary(size_t count) {
    return platform::Notice{"Tandrel", "有 " + std::to_string(count) + " 条提醒已过期", ""};
}

platform::Notice due_together_summary(size_t count) {
    return platform::Notice{"Tandrel", "有 " + std::to_string(count) + " 条提醒到期", ""};
}

// tm_mon counts from 0, hence the +1. Example: an instant at 01:30 UTC, read in a UTC+8 zone,
// gives hour 09 and minute 30. An unparsable text, or a failed local conversion, returns the
// stored text cut to the bound.
std::string when_text(std::string_view stored) {
    auto when = timeutil::parse_instant(stored);
    if (!when) return utf8_cut_text(stored);
    std::time_t t = std::chrono::system_clock::to_time_t(*when);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr) return utf8_cut_text(stored);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d月%d日 %02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    return buf;
}

// Each failure here (no event id, prepare, bind, step, no live event row) gives none rather than
// an error, so the notice falls back to the contact or bare form. The LEFT JOIN takes only a live
// contact; a deleted one leaves the nickname empty, and the reminder's nickname fills it.
std::optional<EventFacts> event_of(db::Connection& conn, const models::Reminder& r) {
    if (!r.event_id) return std::nullopt;
    auto st = conn.prepare(
        "SELECT e.title AS title, e.start_at AS start_at, e.location AS location, c.nickname AS nickname "
        "FROM Event e LEFT JOIN Contact c ON c.id = e.contact_id AND c.deleted_at IS NULL "
        "WHERE e.id = ?1 AND e.deleted_at IS NULL");
    if (!st || !st->bind(1, *r.event_id)) return std::nullopt;
    auto row = st->step();
    if (!row || !*row) return std::nullopt;
    // A missing or null column reads as the empty string.
    auto text = [&](const char* column) {
        auto v = st->opt_text(column);
        return v && *v ? **v : std::string();
    };
    EventFacts e{*r.event_id, text("title"), text("start_at"), text("location"), text("nickname")};
    // An event with an empty title counts as no event.
    if (e.title.empty()) return std::nullopt;
    if (e.contact.empty() && r.contact_nickname) e.contact = *r.contact_nickname;
    return e;
}

platform::Notice reminder_notice(const models::Reminder& r, const std::optional<EventFacts>& event) {
    Payload p = reminder_payload(r);
    // Empty parts are skipped, with the separator only between present ones. Example: start and
    // contact set, location empty, gives "{time} · {contact}". The joined text is cut as a whole.
    auto joined = [](std::initializer_list<std::string> parts) {
        std::string out;
        for (const auto& part : parts) {
            if (part.empty()) continue;
            if (!out.empty()) out += " \xC2\xB7 ";
            out += part;
        }
        return utf8_cut_text(out);
    };
    if (event) {
        return platform::Notice{utf8_cut_text(event->title),
                                joined({when_text(event->start_at), event->location, event->contact}),
                                "/events/" + path_segment(event->id)};
    }
    // Both a contact id and a nickname are needed for the contact form; a contact id without a
    // nickname falls through to the bare notice, which opens nothing.
    if (r.contact_id && r.contact_nickname) {
        if (r.contact_nickname->empty())
            return platform::Notice{p.title, when_text(r.trigger_at), "/contacts/" + path_segment(*r.contact_id)};
        return platform::Notice{utf8_cut_text(*r.contact_nickname), joined({p.title, when_text(r.trigger_at)}),
                                "/contacts/" + path_segment(*r.contact_id)};
    }
    return platform::Notice{p.title, when_text(r.trigger_at), ""};
}

std::string escape_markup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Works byte by byte. Bytes of multi-byte UTF-8 never equal these ASCII characters, so they
    // pass through unchanged. Example: "a<b" becomes "a&lt;b".
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void schedule_for_reminder(platform::App& app, const models::Reminder& r) {
    // The instant as the claim reads it (julianday accepts more forms than RFC 3339).
    auto when = timeutil::parse_instant(r.trigger_at);
    if (!when) return;
    arm(handles_of(app), *when);
}

// Parses strictly as RFC 3339 with an offset and arms a wake at that instant. The wake is tied to
// no reminder: it claims whatever is due when it fires.
Result<void> schedule_notification(platform::App& app, const std::string& trigger_at) {
    std::string error;
    auto when = timeutil::parse_rfc3339_offset(trigger_at, &error);
    if (!when) return Error::message("trigger_at parse: " + error);
    arm(handles_of(app), when->instant);
    return success();
}

// The title and body go to the notifier as given, neither cut nor escaped.
Result<void> fire(platform::App& app, const std::string& title, const std::string& body) {
    if (!app.notifier) return Error::message("notification show failed: no notification facility");
    app.notifier->notify(title, body);
    return success();
}

void claim_and_announce(platform::App& app) { claim(handles_of(app)); }

// Pending triggers are read under the lock, which is released before any arming. If that read
// fails, the safety claim is still started, so due reminders are claimed later anyway.
void startup_catch_up(platform::App& app) {
    Handles h = handles_of(app);
    std::vector<std::string> pending;
    {
        auto locked = app.db().lock();
        auto r = business::reminder::pending_triggers(locked.conn());
        if (!r) {
            applog::line("notification", std::string("startup list_pending failed: ") + r.error().to_text());
            arm_safety_claim(h);
            return;
        }
        pending = std::move(*r);
    }
    applog::line("notification", std::string("catch-up scheduling ") + std::to_string(pending.size()) + " reminders");
    bool any_due = false;
    auto now = clock_now();
    // One wake per instant: a wake claims every reminder due by then.
    std::vector<timeutil::TimePoint> wakes;
    wakes.reserve(pending.size());
    // Triggers that do not parse are skipped here; the safety claim picks them up.
    for (const auto& trigger : pending) {
        auto when = timeutil::parse_instant(trigger);
        if (!when) continue;
        // Everything already due goes to one claim instead of one wake each.
        if (*when <= now) {
            any_due = true;
            continue;
        }
        wakes.push_back(*when);
    }
    // Sorting and removing duplicates gives one wake per instant. Example: future triggers 09:00,
    // 09:00 and 10:00 arm two wakes.
    std::sort(wakes.begin(), wakes.end());
    wakes.erase(std::unique(wakes.begin(), wakes.end()), wakes.end());
    for (auto when : wakes) arm(h, when);
    if (any_due && h.pool) h.pool->spawn([h] { claim(h); });
    arm_safety_claim(h);
}

}  // namespace business::notification
