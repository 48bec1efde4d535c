// "archive_sweep"; the archive figures ("archive_summary", "archive_counts"),
// the archived rows of one kind, newest first ("list_archived"), and the undo of
// the last 30 days' archiving ("bulk_unarchive").
//
// Threading: each entry point takes the Database lock.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "storage/db.hpp"
#include "util/result.hpp"

namespace commands::archive {

// The command: sweeps every user's rows now; the number archived.
Result<uint64_t> archive_sweep(db::Database& database);

// {"action_count", "event_count", "project_count", "action_30d", "event_30d", "project_30d"}.
Result<nlohmann::ordered_json> archive_summary(db::Database& database, const std::string& user_id);
// {"action", "event", "project"}: the totals.
Result<nlohmann::ordered_json> archive_counts(db::Database& database, const std::string& user_id);
// [{"id", "title", "archived_at"}] of entity "action", "event" or "project".
Result<nlohmann::ordered_json> list_archived(db::Database& database, const std::string& user_id,
                                             const std::string& entity, int64_t limit, int64_t offset);
// {"unarchived": n} for entity "action", "event" or "project".
Result<nlohmann::ordered_json> bulk_unarchive(db::Database& database, const std::string& user_id,
                                              const std::string& entity);

}  // namespace commands::archive
