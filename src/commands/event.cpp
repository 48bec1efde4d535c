// The event commands ("list_events", "get_event", "get_upcoming_events",
// "create_event", "update_event", "delete_event") and the participant
// commands ("add_event_participant", "list_event_participants",
// "remove_event_participant", "set_event_participant_role").  Each locks the
// Database for its database work; create and update arm the lead-time
// reminder's notification after releasing the lock.
#include <functional>

#include "business/event.hpp"
#include "business/event_participant.hpp"
#include "business/notification.hpp"
#include "business/reminder.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "storage/inputs.hpp"
#include "util/time.hpp"

namespace commands::event {

Result<std::vector<models::Event>> list_events(db::Database& database, const std::string& user_id,
                                               const business::event::ListFilter& filter) {
    return under_lock(database, business::event::list, user_id, filter);
}

Result<models::Event> get_event(db::Database& database, const std::string& id) {
    return under_lock(database, business::event::get, id);
}

Result<std::vector<models::Event>> get_upcoming_events(db::Database& database, const std::string& user_id,
                                                       std::optional<int64_t> limit) {
    return under_lock(database, business::event::get_upcoming, user_id, limit);
}

namespace {
// Said when an event would end before it starts, as the form says it.
const char* const kEndBeforeStart = "结束时间需晚于开始时间";

// An end before the start, both naming instants.  Texts that name no
// instant are stored as sent and judged by nobody here.
bool ends_before_start(const std::string& start_at, const std::optional<std::string>& end_at) {
    if (!end_at) return false;
    auto start = timeutil::parse_instant(start_at);
    auto end = timeutil::parse_instant(*end_at);
    return start && end && *end < *start;
}

// A create or update and the lead-time reminder as it then stands, in one
// transaction with the participants the operation links: a reminder or a
// link that cannot be made fails the command and leaves nothing behind (no
// event, no changed event, the old reminder and links in place).  Then,
// outside the lock, the reminder's wake.
Result<models::Event> with_reminder(platform::App& app,
                                    const std::function<Result<models::Event>(db::Connection&)>& op) {
    std::optional<models::Reminder> lead;
    models::Event event;
    {
        auto locked = app.db().lock();
        auto tx = db::Transaction::begin(locked.conn());
        if (!tx) return tx.error();
        auto e = op(locked.conn());
        if (!e) return e.error();
        auto r = business::reminder::sync_event_reminder(locked.conn(), *e);
        if (!r) return r.error();
        TRY(tx->commit());
        lead = std::move(*r);
        event = std::move(*e);
    }
    if (lead) business::notification::schedule_for_reminder(app, *lead);
    return event;
}
}  // namespace

Result<models::Event> create_event(platform::App& app, const models::CreateEventInput& input) {
    if (ends_before_start(input.start_at, input.end_at)) return Error::message(kEndBeforeStart);
    return with_reminder(app, [&](db::Connection& c) { return business::event::create(c, input); });
}

Result<models::Event> update_event(platform::App& app, const models::UpdateEventInput& input) {
    return with_reminder(app, [&](db::Connection& c) -> Result<models::Event> {
        auto e = business::event::update(c, input);
        // Judged on the row as it now stands, only when this change moves the
        // start or the end: a stored row from old data still archives,
        // restores and takes a new title.
        if (e && (input.start_at || input.end_at.given()) && ends_before_start(e->start_at, e->end_at))
            return Error::message(kEndBeforeStart);
        return e;
    });
}

Result<void> delete_event(db::Database& database, const std::string& id) {
    return under_lock(database, business::event::remove, id);
}

Result<models::EntityLink> add_event_participant(db::Database& database, const std::string& event_id,
                                                 const std::string& contact_id, const std::string& role) {
    return under_lock(database, business::event_participant::add, event_id, contact_id, role);
}

Result<std::vector<models::EntityLink>> list_event_participants(db::Database& database, const std::string& event_id,
                                                                const std::string& user_id) {
    return under_lock(database, business::event_participant::list, event_id, user_id);
}

Result<void> remove_event_participant(db::Database& database, const std::string& event_id,
                                      const std::string& contact_id, const std::string& user_id) {
    return under_lock(database, business::event_participant::remove, event_id, contact_id, user_id);
}

Result<void> set_event_participant_role(db::Database& database, const std::string& event_id,
                                        const std::string& contact_id, const std::string& role,
                                        const std::string& user_id) {
    return under_lock(database, business::event_participant::set_role, event_id, contact_id, role, user_id);
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::reply;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"list_events", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id;
         business::event::ListFilter f;
         if (!a.text("user_id", user_id) || !a.opt_text("contact_id", f.contact_id) ||
             !a.opt_text("project_id", f.project_id) || !a.opt_text("start_after", f.start_after) ||
             !a.opt_text("start_before", f.start_before) || !a.opt_text("ends_after", f.ends_after) ||
             !a.opt_text("archived", f.archived) || !a.opt_int("limit", f.limit) || !a.opt_text("order", f.order))
             return a.failure();
         return reply(list_events(app.db(), user_id, f));
     }},
    {"get_event", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string id;
         if (!a.text("id", id)) return a.failure();
         return reply(get_event(app.db(), id));
     }},
    {"get_upcoming_events", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id;
         std::optional<int64_t> limit;
         if (!a.text("user_id", user_id) || !a.opt_int("limit", limit)) return a.failure();
         return reply(get_upcoming_events(app.db(), user_id, limit));
     }},
    {"create_event", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::CreateEventInput input;
         if (!a.input("input", input)) return a.failure();
         return reply(create_event(app, input));
     }},
    {"update_event", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::UpdateEventInput input;
         if (!a.input("input", input)) return a.failure();
         return reply(update_event(app, input));
     }},
    {"delete_event", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string id;
         if (!a.text("id", id)) return a.failure();
         return reply(delete_event(app.db(), id));
     }},
    {"add_event_participant", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string event_id, contact_id, role;
         if (!a.text("eventId", event_id) || !a.text("contactId", contact_id) || !a.text("role", role))
             return a.failure();
         return reply(add_event_participant(app.db(), event_id, contact_id, role));
     }},
    {"list_event_participants", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string event_id, user_id;
         if (!a.text("event_id", event_id) || !a.text("user_id", user_id)) return a.failure();
         return reply(list_event_participants(app.db(), event_id, user_id));
     }},
    {"remove_event_participant", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string event_id, contact_id, user_id;
         if (!a.text("event_id", event_id) || !a.text("contact_id", contact_id) || !a.text("user_id", user_id))
             return a.failure();
         return reply(remove_event_participant(app.db(), event_id, contact_id, user_id));
     }},
    {"set_event_participant_role", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string event_id, contact_id, role, user_id;
         if (!a.text("event_id", event_id) || !a.text("contact_id", contact_id) || !a.text("role", role) ||
             !a.text("user_id", user_id))
             return a.failure();
         return reply(set_event_participant_role(app.db(), event_id, contact_id, role, user_id));
     }},
};
}  // namespace

}  // namespace commands::event
