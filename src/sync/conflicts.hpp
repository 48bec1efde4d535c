// The local record of sync conflicts: the table "SyncConflicts", created on
// first use and trimmed to its 500 newest rows.  Only this module creates
// or writes it.  Runs on the connection it is given (the sync thread's own,
// usually); no lock of its own.  And the event that shows conflicts to the
// page, "tandrel:sync-conflicts".
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/db.hpp"
#include "sync/api.hpp"
#include "util/platform.hpp"

namespace cloud_sync {

struct SyncConflict {
    std::string kind;
    std::string row_id;
    std::string reason;
};

// Creates the table and its index when missing, stores the conflict and
// removes all but the 500 newest rows by created_at, in one transaction.
Result<void> persist_sync_conflict(db::Connection& conn, const SyncConflict& conflict);

// Sends "tandrel:sync-conflicts" with these conflicts when there are any;
// a failure to deliver it is ignored.
void announce_conflicts(platform::EventSink* events, const std::vector<api::Conflict>& conflicts);

// The event payload: one {"kind","reason","row_id"} object per conflict.
nlohmann::ordered_json conflicts_payload(const std::vector<api::Conflict>& conflicts);

}  // namespace cloud_sync
