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
#include "storage/inputs.hpp"

namespace commands::event {

namespace {
using Text = std::optional<std::string>;

// The list's filter, each member under its own key.
Result<std::vector<models::Event>> list_events(db::Connection& conn, const std::string& user_id, Text contact_id,
                                               Text project_id, Text start_after, Text start_before, Text ends_after,
                                               Text archived, std::optional<int64_t> limit, Text order) {
    return business::event::list(conn, user_id,
                                 {.contact_id = std::move(contact_id),
                                  .project_id = std::move(project_id),
                                  .start_after = std::move(start_after),
                                  .start_before = std::move(start_before),
                                  .archived = std::move(archived),
                                  .ends_after = std::move(ends_after),
                                  .limit = limit,
                                  .order = std::move(order)});
}

using business::event::ends_before_start;
using business::event::kEndBeforeStart;

// A create or update with the lead-time reminder it derived, in one
// transaction with the participants the operation links: a reminder or a
// link that cannot be made fails the command and leaves nothing behind (no
// event, no changed event, the old reminder and links in place).  Then,
// outside the lock, the wake of a reminder derived.
Result<models::Event> with_reminder(platform::App& app,
                                    const std::function<Result<business::event::Updated>(db::Connection&)>& op) {
    business::event::Updated done;
    {
        auto locked = app.db().lock();
        auto tx = db::Transaction::begin(locked.conn());
        if (!tx) return tx.error();
        TRY_ASSIGN(done, op(locked.conn()));
        TRY(tx->commit());
    }
    if (done.lead) business::notification::schedule_for_reminder(app, *done.lead);
    return std::move(done.event);
}

Result<models::Event> create_event(platform::App& app, const models::CreateEventInput& input) {
    if (ends_before_start(input.start_at, input.end_at)) return Error::message(kEndBeforeStart);
    return with_reminder(app, [&](db::Connection& c) -> Result<business::event::Updated> {
        business::event::Updated made;
        TRY_ASSIGN(made.event, business::event::create(c, input));
        TRY_ASSIGN(made.lead, business::reminder::sync_event_reminder(c, made.event));
        made.lead_derived = true;
        return made;
    });
}

Result<models::Event> update_event(platform::App& app, const models::UpdateEventInput& input) {
    return with_reminder(app, [&](db::Connection& c) -> Result<business::event::Updated> {
        auto u = business::event::update_with_lead(c, input);
        // Judged on the row as it now stands, only when this change moves the
        // start or the end: a stored row from old data still archives,
        // restores and takes a new title.
        if (u && (input.start_at || input.end_at.given()) && ends_before_start(u->event.start_at, u->event.end_at))
            return Error::message(kEndBeforeStart);
        return u;
    });
}

using dispatch::call;
using dispatch::locked;

const dispatch::Registrar kRows{
    locked("list_events", list_events, "user_id", "contact_id", "project_id", "start_after", "start_before",
           "ends_after", "archived", "limit", "order"),
    locked("get_event", business::event::get, "id"),
    locked("get_upcoming_events", business::event::get_upcoming, "user_id", "limit"),
    call("create_event", create_event, "input"),
    call("update_event", update_event, "input"),
    locked("delete_event", business::event::remove, "id"),
    locked("add_event_participant", business::event_participant::add, "eventId", "contactId", "role"),
    locked("list_event_participants", business::event_participant::list, "event_id", "user_id"),
    locked("remove_event_participant", business::event_participant::remove, "event_id", "contact_id", "user_id"),
    locked("set_event_participant_role", business::event_participant::set_role, "event_id", "contact_id", "role",
           "user_id"),
};
}  // namespace

}  // namespace commands::event
