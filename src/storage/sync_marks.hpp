// The rows the cloud sync has yet to look at: "perf_sync_written" (seq,
// kind, row_key) names every synchronised row of the local user written
// since the push last found it held by the service, whatever its change
// time says.  Triggers on the synchronised tables fill it on every write
// path (commands, import and restore, migration, the pull); the push reads
// only the rows it names and takes a name off once the service holds the
// row as it is (sync/sent.hpp).  A write made while a push is under way
// names the row again under a later seq, so the push never takes off the
// name of a write it did not send.
//
// The triggers only add names and use no conflict clause (inside a
// trigger the clause of the statement that fired it overrides one): a row
// written again is named again under a later seq.
//
// Lock contract: takes the connection it is given; the caller holds the
// Database lock (or owns the connection, as the migration does).
#pragma once

#include <string_view>
#include <vector>

#include "storage/db.hpp"

namespace sync_marks {

// A synchronised table: its kind on the wire, and the SQL of a row's key
// ("NEW" names the row), as the sync names the row.
struct Marked {
    std::string_view kind;
    std::string_view table;
    std::string_view key;  // over the row's columns, unqualified
};
const std::vector<Marked>& tables();

// Makes the list and its triggers when absent; a list made now names every
// row of the local user (the rows written before it).  Also gives the
// sync's record of what the service holds its column of the shared copy.
Result<void> ensure(db::Connection& conn);

// Names every row of the local user, of every synchronised table.
Result<void> mark_all(db::Connection& conn);

}  // namespace sync_marks
