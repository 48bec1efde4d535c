// The local key/value table "SyncState" (key TEXT PRIMARY KEY, value TEXT):
// the cloud account's state and a few local preferences (the Markdown
// editor's recent files, the service key).
//
// Each operation is one SQL statement on the connection it is given (the
// shared one under its lock, or a caller's own connection); nothing is
// cached and the module holds no lock of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "storage/db.hpp"

namespace local_state {

// The value of `key`; nullopt when no row has it or the stored value is
// not text.  Database errors are returned.
Result<std::optional<std::string>> get(db::Connection& conn, std::string_view key);
// Inserts or replaces the value of `key`.
Result<void> set(db::Connection& conn, std::string_view key, std::string_view value);
// Removes `key`; removing an absent key succeeds.
Result<void> remove(db::Connection& conn, std::string_view key);

}  // namespace local_state
