#include "business/notification.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "business/reminder.hpp"
#include "storage/db.hpp"
#include "util/log.hpp"
#include "util/tasks.hpp"

namespace business::notification {

namespace {

std::mutex clock_mu;
Clock test_clock;

// What a wake needs of the application, held by value so that a wake
// never reaches into an App that is being taken down.
struct Handles {
    std::shared_ptr<db::Database> database;
    std::shared_ptr<platform::Notifier> notifier;
    std::shared_ptr<platform::EventSink> events;
    tasks::Pool* pool = nullptr;  // the pool the wake runs on outlives it
};

Handles handles_of(platform::App& app) { return Handles{app.database, app.notifier, app.events, app.pool.get()}; }

void announce(const Handles& h, const std::vector<models::Reminder>& claimed,
              const std::vector<platform::Notice>& notices) {
    if (h.notifier)
        for (const auto& n : notices) h.notifier->notify_about(n);
    if (h.events) {
        for (const auto& r : claimed) {
            jsonutil::OJson payload = r;
            h.events->emit(kReminderFiredEvent, payload);
        }
    }
}

// Fell due well before the claim that took it (the program was not running,
// or a pull brought it in late); an unreadable trigger counts as on time.
bool past_due(const models::Reminder& r, timeutil::TimePoint now) {
    auto when = timeutil::parse_instant(r.trigger_at);
    return when && *when + kPastDueAfter < now;
}

void claim(const Handles& h) {
    if (!h.database) return;
    std::vector<models::Reminder> claimed;
    std::vector<platform::Notice> notices;
    {
        auto locked = h.database->lock();
        auto now = clock_now();
        auto r = business::reminder::claim_due_reminders(locked.conn(), now);
        if (!r) {
            applog::line("notification", std::string("claim_due_reminders failed: ") + r.error().to_text());
            return;
        }
        claimed = std::move(*r);
        size_t late = 0;
        for (const auto& reminder : claimed) late += past_due(reminder, now) ? 1 : 0;
        // Many that fell due long ago make one notice; the page lists each.
        bool summarise = late > kMaxSeparatePastDue;
        for (const auto& reminder : claimed)
            if (!summarise || !past_due(reminder, now)) notices.push_back(reminder_notice(locked.conn(), reminder));
        if (summarise) notices.push_back(past_due_summary(late));
    }
    announce(h, claimed, notices);
}

// Wakes at or after `deadline` (system clock), then claims.  The pool's timer
// counts a relative delay on a steady clock, so a wake that finds the
// deadline not yet reached waits again for the rest.
void arm(Handles h, timeutil::TimePoint deadline) {
    if (!h.pool) return;
    auto now = clock_now();
    if (deadline <= now) {
        h.pool->spawn([h] { claim(h); });
        return;
    }
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    h.pool->spawn_after(delay, [h, deadline] {
        if (clock_now() < deadline)
            arm(h, deadline);
        else
            claim(h);
    });
}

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

platform::Notice past_due_summary(size_t count) {
    return platform::Notice{"Tandrel", "有 " + std::to_string(count) + " 条提醒已过期", ""};
}

platform::Notice reminder_notice(db::Connection& conn, const models::Reminder& r) {
    Payload p = reminder_payload(r);
    platform::Notice n{p.title, p.body, ""};
    if (r.event_id) {
        // The event as it stands now (a deleted one names nothing).
        auto st = conn.prepare("SELECT title FROM Event WHERE id = ?1 AND deleted_at IS NULL");
        std::optional<std::string> title;
        if (st && st->bind(1, *r.event_id)) {
            auto row = st->step();
            if (row && *row) {
                auto t = st->text("title");
                if (t && !t->empty()) title = *t;
            }
        }
        if (title) {
            n.body = r.contact_nickname ? *r.contact_nickname + " \xC2\xB7 " + *title : *title;
            n.open_path = "/events/" + path_segment(*r.event_id);
            return n;
        }
    }
    if (r.contact_id && r.contact_nickname) n.open_path = "/contacts/" + path_segment(*r.contact_id);
    return n;
}

std::string escape_markup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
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

Result<void> schedule_notification(platform::App& app, const std::string& trigger_at) {
    std::string error;
    auto when = timeutil::parse_rfc3339_offset(trigger_at, &error);
    if (!when) return Error::message("trigger_at parse: " + error);
    arm(handles_of(app), when->instant);
    return success();
}

Result<void> fire(platform::App& app, const std::string& title, const std::string& body) {
    if (!app.notifier) return Error::message("notification show failed: no notification facility");
    app.notifier->notify(title, body);
    return success();
}

void claim_and_announce(platform::App& app) { claim(handles_of(app)); }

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
    std::sort(wakes.begin(), wakes.end());
    wakes.erase(std::unique(wakes.begin(), wakes.end()), wakes.end());
    for (auto when : wakes) arm(h, when);
    if (any_due && h.pool) h.pool->spawn([h] { claim(h); });
    arm_safety_claim(h);
}

}  // namespace business::notification
