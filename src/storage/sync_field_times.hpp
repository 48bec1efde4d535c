// When each field of a synchronised record last changed on this device:
// "SyncFieldTimes" (kind, row_id, field, changed_at) holds, per row of the
// local user, the change time of each field an update changed, the time
// the row took with that update (its updated_at, the stamp this device's
// clock gave the edit).  A field without an entry changed when the row
// last changed before this device's first edit since the pull wrote it
// (the entry of the field named "", kept by that edit), else with the
// row's own change time.  Triggers on the record tables that carry a change time
// fill it on every write path (commands, import and restore, migration,
// the pull); the pull then sets the times of the rows it writes to the
// ones the settled copy carries (sync/merge.hpp), and the sync sends them
// with each row, so that of two devices' changes of one field the later
// holds, whatever else either changed in the row since.
//
// An entry is either this device's edit (written by the triggers) or
// settled by the pull (the time a pulled or merged copy carries for the
// field): only an edit of this device's dates after the copy both sides
// last shared when its clock said otherwise (sync/merge.hpp).
//
// Only updates add entries, and only for the fields they changed: a pass
// with nothing written writes and reads nothing here.
//
// Lock contract: takes the connection it is given; the caller holds the
// Database lock (or owns the connection, as the migration and the sync do).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/db.hpp"

namespace sync_field_times {

// A record table whose fields keep their change times: its kind on the
// wire and the fields that travel (all but the id, the owner and the
// row's own change time).
struct Tracked {
    std::string_view kind;
    std::string_view table;
    std::vector<std::string_view> fields;
};
const std::vector<Tracked>& tables();
// The entry of `kind`, or null.
const Tracked* find(std::string_view kind);

// Makes the table when absent, and brings its triggers to this program's
// text (made again where a file holds another): the one that keeps an
// update's times, and one that takes a row's entries with the row when it
// is deleted outright, so a row written where none was has none.
Result<void> ensure(db::Connection& conn);

// One field's time.
struct Time {
    std::string field;
    std::string at;
    bool settled = false;  // settled by the pull, not this device's edit
};
using Times = std::vector<Time>;
// The entries of one row.
Result<Times> read(db::Connection& conn, std::string_view kind, const std::string& row_id);
// The entries of every row of one kind, by row id (for a pass over many
// rows, in one read).
Result<std::unordered_map<std::string, Times>> read_kind(db::Connection& conn, std::string_view kind);
// Replaces the entries of one row with `times`, all settled by the pull.
Result<void> replace(db::Connection& conn, std::string_view kind, const std::string& row_id, const Times& times);

}  // namespace sync_field_times
