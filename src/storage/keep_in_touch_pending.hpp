// The list of contacts whose keep-in-touch reminder waits to be planned
// again, "perf_keep_in_touch_pending" (contact_id), and the triggers that
// fill it on every write path (commands, sync, import, migration): a new
// contact, a change of a contact's importance, cadence, last interaction
// time, owner or id, and any write to a keep-in-touch reminder.  The
// start-up's keep-in-touch rebuild (business::keep_in_touch::schedule_changed)
// plans the listed contacts and takes them off the list.
//
// The triggers never use a conflict clause of their own: inside a trigger,
// the conflict policy of the statement that fired it (a pulled row's
// INSERT … ON CONFLICT DO UPDATE, an INSERT OR REPLACE) overrides one, so
// "INSERT OR IGNORE" there fails on a contact already listed.  Each insert
// instead adds the contact only when it is not listed yet.
//
// Lock contract: takes the connection it is given; the caller holds the
// Database lock (or owns the connection, as the migration does).
#pragma once

#include <string_view>
#include <vector>

#include "storage/db.hpp"

namespace keep_in_touch_pending {

struct Object {
    std::string_view name;
    std::string_view sql;  // the definition as sqlite_master keeps it
};

// The list, then its triggers, each with its exact definition.
const std::vector<Object>& objects();

// True when the list and every trigger stand as defined.
Result<bool> current(db::Connection& conn);

// Drops the list and its triggers, makes them again and lists every
// contact: the list knows nothing of the time it was missing.  One
// transaction (a savepoint when one is open).
Result<void> make_again(db::Connection& conn);

// The start-up step, before anything can write a pulled row: triggers of an
// earlier definition (the list present, every trigger present) are replaced
// and the list keeps what it holds; a missing list or trigger (a fresh
// file, a table a migration rebuilt) means make_again.  Nothing when
// everything is current.
Result<void> bring_up_to_date(db::Connection& conn);

}  // namespace keep_in_touch_pending
