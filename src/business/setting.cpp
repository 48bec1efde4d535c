/*
 * Keeps one user's settings as key/value rows in the "Setting" table, where a removal only marks
 * the row deleted. list and the read-back in upsert both use row_to_setting and skip marked rows.
 * upsert writes the row and then reads it back, so the caller gets what is stored, including the
 * row's original id. remove stamps deleted_at and updated_at with the same time, and a later
 * upsert of that key clears the mark again.
 */
#include "business/setting.hpp"

#include "util/time.hpp"
#include "util/uuid.hpp"

namespace business::setting {

namespace {
// Used only by upsert's read-back; the deleted_at filter always matches there, because the upsert
// just cleared the mark.
constexpr const char* kSelectByUserKey =
    "SELECT id, user_id, key, value, updated_at FROM Setting WHERE user_id = ?1 AND key = ?2 AND deleted_at IS NULL";
}

Result<models::Setting> row_to_setting(const db::Statement& row) {
    models::Setting s;
    db::RowReader r(row);
    r.text("id", s.id)
        .text("user_id", s.user_id)
        .text("key", s.key)
        .text("value", s.value)
        .text("updated_at", s.updated_at);
    return r.finish(std::move(s));
}

Result<std::vector<models::Setting>> list(db::Connection& conn, const std::string& user_id) {
    auto st = conn.prepare(
        "SELECT id, user_id, key, value, updated_at FROM Setting WHERE user_id = ?1 AND deleted_at IS NULL "
        "ORDER BY key ASC");
    if (!st) return st.error();
    TRY(st->bind_all({user_id}));
    return db::collect_rows<models::Setting>(*st, row_to_setting);
}

Result<models::Setting> upsert(db::Connection& conn, const std::string& user_id, const std::string& key,
                               const std::string& value) {
    const std::string now = timeutil::now_text();
    // The fresh id is stored only when the key is new; on conflict the DO UPDATE leaves id
    // untouched, so the row keeps its first id.
    const std::string id = uuid::v4();
    // Clearing deleted_at in the conflict branch is what brings back a removed key instead of
    // leaving it hidden behind its old mark.
    TRY(
        conn.execute("INSERT INTO Setting (id, user_id, key, value, updated_at) VALUES (?1, ?2, ?3, ?4, ?5) "
                     "ON CONFLICT(user_id, key) DO UPDATE SET value = ?4, updated_at = ?5, deleted_at = NULL",
                     {id, user_id, key, value, now}));
    auto st = conn.prepare(kSelectByUserKey);
    if (!st) return st.error();
    TRY(st->bind_all({user_id, key}));
    return db::first_row(*st, row_to_setting);
}

Result<void> remove(db::Connection& conn, const std::string& user_id, const std::string& key) {
    // Marked deleted, at the time of the removal, so it reaches the other
    // devices as the setting's latest write (settings in the sync's table).
    const std::string now = timeutil::now_text();
    // The deleted_at IS NULL guard keeps the first removal's time when the key is removed twice; a
    // missing key changes nothing.
    TRY(conn.execute(
        "UPDATE Setting SET deleted_at = ?3, updated_at = ?3 WHERE user_id = ?1 AND key = ?2 AND deleted_at IS NULL",
        {user_id, key, now}));
    return success();
}

}  // namespace business::setting
