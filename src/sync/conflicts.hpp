// The local record of sync conflicts: the table "SyncConflicts", created on
// first use and trimmed to its 500 newest rows.  Only this module creates
// or writes it.  Runs on the connection it is given (the sync thread's own,
// usually); no lock of its own.
#pragma once

#include <string>

#include "storage/db.hpp"

namespace cloud_sync {

struct SyncConflict {
    std::string kind;
    std::string row_id;
    std::string reason;
};

// Creates the table and its index when missing, stores the conflict and
// removes all but the 500 newest rows by created_at, in one transaction.
Result<void> persist_sync_conflict(db::Connection& conn, const SyncConflict& conflict);

}  // namespace cloud_sync
