// The user's settings: opaque key/value texts kept by the page, one row per
// user and key in "Setting".  The backend reads no key itself.  A removed
// setting stays as a row marked deleted (deleted_at), so the removal
// travels with the sync; every read leaves it out, and setting the key
// again brings the row back.
//
// Operations take the shared connection; the caller holds the Database lock.
#pragma once

#include <string>
#include <vector>

#include "storage/db.hpp"
#include "storage/models.hpp"

namespace business::setting {

// Reads one row of id, user_id, key, value, updated_at (all text).
Result<models::Setting> row_to_setting(const db::Statement& row);

// The user's settings by key, byte-wise; unreadable rows are skipped.
Result<std::vector<models::Setting>> list(db::Connection& conn, const std::string& user_id);

// Inserts the key or replaces its value; the row keeps the id of its first
// insert.  Returns the stored row.
Result<models::Setting> upsert(db::Connection& conn, const std::string& user_id, const std::string& key,
                               const std::string& value);

// Marks the key's row deleted; a missing key is no failure.
Result<void> remove(db::Connection& conn, const std::string& user_id, const std::string& key);

}  // namespace business::setting
