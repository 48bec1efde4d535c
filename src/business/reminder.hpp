// Reminders: the user's own reminders, the lead-time reminder derived from
// an event ("auto-rem-{event id}"), and the claim that marks due reminders
// dispatched.  Keep-in-touch rows (kind 'keep_in_touch') share the table but
// are never read here: lists, the pending list and the claim take only the
// kinds "time" and "cadence".
//
// Due means: the trigger's instant is at or before now.  Triggers are
// compared as instants (SQLite's julianday on both sides); a trigger that
// does not parse as a date-time is compared as text.  Lists sort by the
// trigger text.
//
// Threading: every function takes the shared connection; the caller holds
// the Database lock for the whole call.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/db.hpp"
#include "storage/input_records.hpp"
#include "storage/models.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace business::reminder {

Result<models::Reminder> row_to_reminder(const db::Statement& row);

Result<std::vector<models::Reminder>> list(db::Connection& conn, const std::string& user_id,
                                           const std::optional<std::string>& contact_id,
                                           const std::optional<std::string>& event_id, bool include_dismissed,
                                           std::optional<int64_t> limit);
// The records list() gives, in its order, handed over one at a time.
Result<void> each_listed(db::Connection& conn, const std::string& user_id, const std::optional<std::string>& contact_id,
                         const std::optional<std::string>& event_id, bool include_dismissed,
                         std::optional<int64_t> limit, const std::function<void(models::Reminder&&)>& fn);
// Undismissed, undispatched, undeleted reminders of every user, by trigger text.
Result<std::vector<models::Reminder>> list_pending(db::Connection& conn);
// The trigger times of the same reminders, in the same order: what the
// start-up's catch-up needs of them, read from the pending index alone.
Result<std::vector<std::string>> pending_triggers(db::Connection& conn);
Result<models::Reminder> create(db::Connection& conn, const models::CreateReminderInput& input);
Result<models::Reminder> update(db::Connection& conn, const models::UpdateReminderInput& input);
// Soft deletion; succeeds whether or not a row changed.
Result<void> remove(db::Connection& conn, const std::string& id);
Result<void> dismiss(db::Connection& conn, const std::string& id);

// Selects every reminder due at `now` and marks it dispatched, in one
// transaction.  The reminders come back as read (dispatched false).
Result<std::vector<models::Reminder>> claim_due_reminders(db::Connection& conn, timeutil::TimePoint now);

// Re-derives the event's lead-time reminder "auto-rem-{event id}" at the
// start minus the lead (RFC 3339 with milliseconds, keeping the start's
// offset).  Only that row is touched: the user's own reminders of the event
// stay.  An archived or deleted event, or one without a positive lead, gets
// none: the undispatched one is marked deleted and dismissed (dismissed says
// the derivation took it away, not the user), so the removal travels with
// the sync.  When the derived trigger is unchanged the row keeps its flags,
// and one the user deleted stays deleted.  A reminder wanted again after it
// was taken away (the event brought back from the archive, a lead set
// again) is a new row, "auto-rem-{event id}~2", "~3", …: a deleted row
// never comes back, on any device.  Gives the reminder to schedule, or none.
// `time_moved` false (the event's start and lead are as they were when its
// reminder was derived; only its archive mark changed): a reminder still in
// force stays as it stands, with a time the user moved it to.
Result<std::optional<models::Reminder>> sync_event_reminder(db::Connection& conn, const models::Event& event,
                                                            bool time_moved = true);
// The id of the event's lead-time reminder in force, or, when none is
// live, its first id (a backup restores the reminder under it).
Result<std::string> lead_reminder_id(db::Connection& conn, const std::string& event_id);

}  // namespace business::reminder
