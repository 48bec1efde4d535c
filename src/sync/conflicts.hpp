// The local record of sync conflicts: the table "SyncConflicts", created on
// first use and trimmed to its 500 newest rows.  Only this module creates
// or writes it.  Runs on the connection it is given (the sync thread's own,
// usually); no lock of its own.  And the two events that tell the page
// about a pass: the conflicts it met, and the kinds of rows it changed.
//
// Texts of a conflict come from the service (or from a pulled row): each
// is cut to kConflictTextBytes wherever it is stored, logged or shown, and
// a pass lists at most kConflictsListed conflicts, counting the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/db.hpp"
#include "sync/api.hpp"
#include "util/platform.hpp"

namespace cloud_sync {

// The longest kind, row id or reason of a conflict kept, in bytes (the
// longest id a local input takes, 200 characters of up to 4 bytes); a
// longer one is cut at a character boundary and ends in "…".
inline constexpr size_t kConflictTextBytes = 800;
// The most conflicts one pass lists (logs, records, returns and shows);
// beyond them conflicts are only counted.
inline constexpr size_t kConflictsListed = 100;

// The conflict with each text cut to kConflictTextBytes.
api::Conflict bounded(const api::Conflict& c);
// "kind={} row_id={} reason={}" for a log line, each text cut.
std::string conflict_log_text(const api::Conflict& c);
// Appends the conflict, cut, while the list holds fewer than
// kConflictsListed; true when it was listed.
bool list_conflict(std::vector<api::Conflict>& list, const api::Conflict& c);

struct SyncConflict {
    std::string kind;
    std::string row_id;
    std::string reason;
};

// Creates the table and its index when missing, stores the conflict (its
// texts cut) and
// removes all but the 500 newest rows by created_at, in one transaction.
Result<void> persist_sync_conflict(db::Connection& conn, const SyncConflict& conflict);

// Sends "tandrel:sync-conflicts" with these conflicts when there are any;
// a failure to deliver it is ignored.  `total` counts the conflicts the
// list stands for (the list's own size when smaller).
void announce_conflicts(platform::EventSink* events, const std::vector<api::Conflict>& conflicts, uint64_t total = 0);

// The event payload: one {"kind","reason","row_id"} object per conflict,
// texts cut, at most kConflictsListed of them; when `total` is larger, one
// more object whose kind and row_id are empty, whose reason says how many
// conflicts are not listed and whose "unlisted" is that number.
nlohmann::ordered_json conflicts_payload(const std::vector<api::Conflict>& conflicts, uint64_t total = 0);

// The event that ends a pass which changed rows, with the kinds it changed
// (wire names, in name order): {"kinds":["contact","note"]}.  The page reads
// again every list and record that shows rows of those kinds.
inline constexpr const char* kSyncChangedEvent = "tandrel:sync-changed";
// Sends it when any kind changed; a failure to deliver it is ignored.
void announce_changed_kinds(platform::EventSink* events, const std::set<std::string>& kinds);

}  // namespace cloud_sync
