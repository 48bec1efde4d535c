/*
 * Reads, upserts and deletes SyncState rows, one statement each on the caller's connection; get
 * reports a missing row and a non-text value alike as no value.
 */
#include "storage/local_state.hpp"

#include <sqlite3.h>

namespace local_state {

Result<std::optional<std::string>> get(db::Connection& conn, std::string_view key) {
    auto st = conn.prepare("SELECT value FROM SyncState WHERE key = ?1");
    if (!st) return st.error();
    TRY(st->bind_all({key}));
    auto row = st->step();
    if (!row) return row.error();
    // A NULL, numeric or blob value gives nullopt, exactly as an absent key does, and text_at is
    // then never called.
    if (!*row || st->column_type(0) != SQLITE_TEXT) return std::optional<std::string>();
    return st->text_at(0);
}

Result<void> set(db::Connection& conn, std::string_view key, std::string_view value) {
    auto r = conn.execute(
        "INSERT INTO SyncState (key, value) VALUES (?1, ?2)\n"
        "         ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        {key, value});
    if (!r) return r.error();
    return success();
}

Result<void> remove(db::Connection& conn, std::string_view key) {
    auto r = conn.execute("DELETE FROM SyncState WHERE key = ?1", {key});
    if (!r) return r.error();
    return success();
}

}  // namespace local_state
