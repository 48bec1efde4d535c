// The local record of sync conflicts: the table "SyncConflicts", created on
// first use and trimmed to its 500 newest rows.  Only this module creates
// or writes it.  Runs on the connection it is given (the sync thread's own,
// usually); no lock of its own.  And the two events that tell the page
// about a pass: the conflicts it met, and the kinds of rows it changed.
#pragma once

#include <set>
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

// The event that ends a pass which changed rows, with the kinds it changed
// (wire names, in name order): {"kinds":["contact","note"]}.  The page reads
// again every list and record that shows rows of those kinds.
inline constexpr const char* kSyncChangedEvent = "tandrel:sync-changed";
// Sends it when any kind changed; a failure to deliver it is ignored.
void announce_changed_kinds(platform::EventSink* events, const std::set<std::string>& kinds);

}  // namespace cloud_sync
