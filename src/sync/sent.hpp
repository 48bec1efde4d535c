// What the service already holds of each synchronised row, as far as this
// device knows: a digest of the row as it last went out (accepted by the
// service) or came in (a pulled change written here).  The push leaves out
// a row whose digest is unchanged, so a row this device only received is
// never sent back over another device's later edit, and the kinds without
// a change time travel when they changed instead of on every pass.
//
// Runs on the caller's connection (the pull's page transaction, the
// push's pass); holds no lock.
#pragma once

#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "storage/db.hpp"
#include "sync/api.hpp"
#include "sync/translate.hpp"

namespace cloud_sync::sent {

// The name of a row within its kind: its id, or the two keys of a link row
// without one ("contact|tag", "project|contact").
std::string row_key(const translate::KindInfo& info, const nlohmann::json& row);
// The digest of a row as the push reads it (translate::read_row), the
// owner left out: the same content gives the same digest on every device.
std::string row_digest(const nlohmann::json& row);

// The digests known for one kind, by row key.
Result<std::unordered_map<std::string, std::string>> known(db::Connection& conn, const translate::KindInfo& info);
// Records that the service holds the row with this digest.
Result<void> remember(db::Connection& conn, const translate::KindInfo& info, const std::string& key,
                      const std::string& digest);
// Forgets what the service holds of the row, so the next push sends it.
Result<void> forget(db::Connection& conn, const translate::KindInfo& info, const std::string& key);
// After a pulled change was written: records the local row it named as the
// service holds it (forgets it when the row is gone).
Result<void> remember_pulled(db::Connection& conn, const api::ChangeRow& change, std::string_view user_id);
// Forgets everything, so the next push sends every row again (a new
// account, a logout, the repair that pushes everything again).
Result<void> forget_all(db::Connection& conn);

}  // namespace cloud_sync::sent
