// Keep-in-touch reminders: at most one per contact, the row "kit-{contact
// id}" of kind 'keep_in_touch' in "Reminder", due at the contact's last
// interaction plus its cadence (its own cadence in days when 1 or more,
// else 30 days for "high" and 90 for "medium" importance, else none).
//
// The row is rebuilt from scratch whenever what feeds it may have changed:
// for every contact at start-up (schedule_all), for a contact made or
// imported (plan_new_contact), after a contact update and for each contact a
// pulled page touched, once the page is written (schedule_for_contact), and
// inside the transactions of a new interaction and of the start-up
// bookkeeping (schedule_for_contact_tx).
//
// Threading: the caller holds the Database lock; nothing here locks or
// starts a thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "storage/db.hpp"
#include "util/result.hpp"

namespace business::keep_in_touch {

// The cadence that applies: the contact's own when 1 or more, otherwise the
// default of its importance ("high" 30, "medium" 90), otherwise none.
std::optional<int64_t> effective_cadence(const std::string& importance, std::optional<int64_t> cadence_days);

// Replaces the contact's keep-in-touch reminder inside the caller's open
// transaction; commits nothing.  A contact that is missing or unreadable,
// or has no cadence, loses its reminder; one whose last interaction time is
// not RFC 3339 keeps whatever it has.  A cadence that carries the trigger
// beyond the year 9999 fails with a message and writes nothing.
Result<void> schedule_for_contact_tx(db::Connection& conn, const std::string& contact_id);
// The same in a transaction of its own (a savepoint inside an open one).
Result<void> schedule_for_contact(db::Connection& conn, const std::string& contact_id);
// schedule_for_contact for a contact just made or imported, so its
// reminder is there at once and not from the next start: its failure does
// not fail the caller, it is logged under `area` and the contact keeps what
// it had.
void plan_new_contact(db::Connection& conn, const std::string& contact_id, const char* area);
// schedule_for_contact after a new interaction with the contact: its
// failure does not fail the interaction, it is logged under the area
// "interaction" and the contact keeps the reminder it had.
void reschedule_after_interaction(db::Connection& conn, const std::string& contact_id);
// Every contact of every user, soft-deleted ones included, in one
// transaction with a savepoint per contact.  Gives the number of contacts
// handled.  At the first failure the contacts handled before it keep their
// reminders and the failure is returned.
Result<size_t> schedule_all(db::Connection& conn);

// The start-up's rebuild, touching only what changed since the last one.
// Triggers list in perf_keep_in_touch_pending every contact whose inputs
// changed on any write path (commands, sync, import, migration: a new
// contact, a change of its importance, cadence, last interaction time,
// owner or id) and every contact whose keep-in-touch row anything but the
// rebuild changed.  This re-plans the listed contacts that exist, each
// removed from the list in its own re-plan's savepoint, so the rows end up
// as schedule_all would leave them.  When the list or its triggers are
// missing or differ (the first start of this version, a migration that
// rebuilt a table), they are made again and every contact is re-planned.
// Gives the number of contacts handled; at the first failure the ones
// before it keep their reminders, it and the rest stay listed, and the
// failure is returned.
Result<size_t> schedule_changed(db::Connection& conn);

}  // namespace business::keep_in_touch
