// Events: dated entries of the user's calendar.  Reading rows, lookup, the
// upcoming list, the filtered list, create, partial update (whose first
// archiving logs an 'archive' interaction and copies the event's note links
// to it) and soft delete.  Every create, and every update that changes the
// start, the lead or the archive mark, re-derives the event's lead-time
// reminder (business::reminder::sync_event_reminder).  A create
// or update given participant_contact_ids links them in its own
// transaction; the one-event reads (get, create, update) carry the
// participants with their names.
//
// Threading: every function takes the shared connection; the caller holds
// the Database lock for the whole call.  Each create, update and delete is
// one transaction (a savepoint inside an open one).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/db.hpp"
#include "storage/input_records.hpp"
#include "storage/models.hpp"
#include "util/result.hpp"

namespace business::event {

Result<models::Event> row_to_event(const db::Statement& row);
Result<models::Event> get(db::Connection& conn, const std::string& id);
Result<std::vector<models::Event>> get_upcoming(db::Connection& conn, const std::string& user_id,
                                                std::optional<int64_t> limit);
// The start and end bounds here and the cut of get_upcoming compare
// instants, whatever offset a stored time carries ("…Z" or "…+08:00").
struct ListFilter {
    std::optional<std::string> contact_id, project_id, start_after, start_before, archived;
    // Keeps events still running at or after this instant: their end, or their
    // start when they have no end or an end before it, is not earlier.  With
    // start_before it selects the events overlapping a range.
    std::optional<std::string> ends_after;
    std::optional<int64_t> limit;
    // "newest": the latest start first (a contact's or project's history);
    // anything else: the earliest first.
    std::optional<std::string> order;
};
// With contact_id, list() keeps the events the contact takes part in: its
// main contact's, and those linking it as a participant.
Result<std::vector<models::Event>> list(db::Connection& conn, const std::string& user_id, const ListFilter& filter);
// The records list() gives, in its order, handed over one at a time.
Result<void> each_listed(db::Connection& conn, const std::string& user_id, const ListFilter& filter,
                         const std::function<void(models::Event&&)>& fn);
// Said when an event would end before it starts, as the form says it.
inline constexpr const char* kEndBeforeStart = "结束时间需晚于开始时间";
// An end before the start, both naming instants.  Texts that name no
// instant are stored as sent and judged by nobody here.
bool ends_before_start(const std::string& start_at, const std::optional<std::string>& end_at);

Result<models::Event> create(db::Connection& conn, const models::CreateEventInput& input);
Result<models::Event> update(db::Connection& conn, const models::UpdateEventInput& input);
// An update with the event's lead-time reminder: derived again (lead_derived,
// and the reminder in force, if any) only when the update changed the start,
// the lead or whether the event is archived; any other edit leaves the
// reminder as it stands.
struct Updated {
    models::Event event;
    bool lead_derived = false;
    std::optional<models::Reminder> lead;
};
Result<Updated> update_with_lead(db::Connection& conn, const models::UpdateEventInput& input);
// Soft-deletes the event and its reminders; succeeds whether or not a row changed.
Result<void> remove(db::Connection& conn, const std::string& id);

}  // namespace business::event
