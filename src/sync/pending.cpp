/*
 * Keeps pulled changes that wait for a parent row in the table "SyncPending", one row per kind and
 * row key, so each row of the data has at most one waiting change. A change goes in as JSON text
 * (change_text) and comes back out through change_of. hold's upsert decides which of two copies of
 * the same row stays. missing_parent finds what a change waits for through its table's foreign
 * keys. The pull reads the waiting changes back with held_of and waiting_for, removes them with
 * drop and forget, and ages them with count_pull. Every call except clear needs ensure to have run
 * first; clear runs it itself.
 */
#include "sync/pending.hpp"

#include <sqlite3.h>

#include <string_view>

#include "sync/sent.hpp"
#include "sync/translate.hpp"
#include "util/json.hpp"

namespace cloud_sync::pending {

namespace {

using Json = nlohmann::json;

// Maps "entity_links" to "entity_link", so both spellings share one kind in the unique key and in
// the kind tables.
std::string kind_of(const api::ChangeRow& change) {
    return change.kind == "entity_links" ? "entity_link" : change.kind;
}

// The SQL of hold reads '$.op', '$.revision' and '$.data.*' out of this text, so these key names
// must stay as they are; "data" is left out when the change carries none.
std::string change_text(const api::ChangeRow& change) {
    Json j = {{"kind", change.kind}, {"op", change.op}, {"row_id", change.row_id}, {"revision", change.revision}};
    if (change.data) j["data"] = *change.data;
    return jsonutil::dump(j);
}

// Parses without exceptions, so text that is not JSON, or not an object, gives nullopt; a missing
// field reads as an empty string or as revision 0.
std::optional<api::ChangeRow> change_of(const std::string& text) {
    Json j = Json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    api::ChangeRow c;
    c.kind = j.value("kind", "");
    c.op = j.value("op", "");
    c.row_id = j.value("row_id", "");
    c.revision = j.value("revision", int64_t{0});
    if (auto d = j.find("data"); d != j.end() && !d->is_null()) c.data = *d;
    return c;
}

// The kind word of a table, for the words of a change given up.
std::string kind_word(const std::string& table) {
    // A table missing from the kind tables is named by its table name.
    for (const auto& k : translate::kinds())
        if (table == k.table) return k.kind;
    return table;
}

}  // namespace

std::string row_key_of(const api::ChangeRow& change) {
    const translate::KindInfo* info = translate::find_kind(kind_of(change));
    std::string key;
    // The key is built from the change's data only for a known kind whose data is an object.
    if (info && change.data && change.data->is_object()) key = sent::row_key(*info, *change.data);
    // An empty key, or one that is just "|", falls back to the change's row id.
    if (key.empty() || key == "|") key = change.row_id;
    return key;
}

Result<void> ensure(db::Connection& conn) {
    // UNIQUE ("kind", "row_key") is the conflict target of hold's upsert; the parent index serves
    // waiting_for's lookups by parent.
    return conn.exec(R"SQL(
CREATE TABLE IF NOT EXISTS "SyncPending" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "kind" TEXT NOT NULL,
    "row_key" TEXT NOT NULL,
    "change" TEXT NOT NULL,
    "parent_table" TEXT NOT NULL DEFAULT '',
    "parent_id" TEXT NOT NULL DEFAULT '',
    "pulls" INTEGER NOT NULL DEFAULT 0,
    UNIQUE ("kind", "row_key")
);
CREATE INDEX IF NOT EXISTS "SyncPending_parent_idx" ON "SyncPending"("parent_table", "parent_id");
)SQL");
}

bool is_missing_parent(db::Connection& conn, const Error& error) {
    // Reads the most recent result code of the connection, so it must be called right after the
    // failing statement, before any other statement runs.
    return error.kind() == Error::Kind::sqlite &&
           sqlite3_extended_errcode(conn.handle()) == SQLITE_CONSTRAINT_FOREIGNKEY;
}

Result<std::optional<Parent>> missing_parent(db::Connection& conn, const api::ChangeRow& change) {
    const translate::KindInfo* info = translate::find_kind(kind_of(change));
    // Without a known kind or object data there is nothing to look up, so no parent is reported.
    if (!info || !change.data || !change.data->is_object()) return std::optional<Parent>();
    struct Key {
        std::string column, table;
    };
    std::vector<Key> keys;
    {
        // The table name comes from the constant kind tables only.
        auto st = conn.prepare(std::string("PRAGMA foreign_key_list(\"") + info->table + "\")");
        if (!st) return st.error();
        TRY(db::for_each_row(*st, [&](const db::Statement& row) {
            auto table = row.opt_text("table");
            auto from = row.opt_text("from");
            // Each row of foreign_key_list names a referenced table and the local column; a key on
            // "user_id" is never reported as a missing parent.
            if (table && *table && from && *from && **from != "user_id") keys.push_back({**from, **table});
        }));
    }
    for (const auto& key : keys) {
        auto v = change.data->find(key.column);
        // An absent, non-string or empty value names no parent and is skipped.
        if (v == change.data->end() || !v->is_string() || v->get_ref<const std::string&>().empty()) continue;
        const std::string& id = v->get_ref<const std::string&>();
        // The parent table is one the schema names for this kind's table.
        auto present = conn.query_int("SELECT EXISTS (SELECT 1 FROM \"" + key.table + "\" WHERE \"id\" = ?1)", {id});
        if (!present) return present.error();
        if (*present == 0) return std::optional<Parent>(Parent{key.table, id});
    }
    return std::optional<Parent>();
}

namespace {

// Whether a held change `c` (an SQL expression of its text) is a removal
// or a deleted copy, and the time of a link's change: when it was removed,
// counted from no earlier than its putting on, else when it was put on;
// NULL when it tells none.
std::string link_removed(const std::string& c) {
    return "(json_extract(" + c + ", '$.op') = 'DELETE' OR json_extract(" + c + ", '$.data.deleted_at') IS NOT NULL)";
}
// Example: a live copy with deleted_at 10 and added_at 5 gets time 10; with deleted_at 3 and
// added_at 5 it gets 5. A DELETE, or a copy without deleted_at, gets added_at, else created_at;
// julianday yields NULL when neither is there.
std::string link_time(const std::string& c) {
    const std::string added =
        "julianday(COALESCE(json_extract(" + c + ", '$.data.added_at'), json_extract(" + c + ", '$.data.created_at')))";
    const std::string deleted = "julianday(json_extract(" + c + ", '$.data.deleted_at'))";
    return "(CASE WHEN json_extract(" + c + ", '$.op') <> 'DELETE' AND " + deleted + " IS NOT NULL THEN max(" +
           deleted + ", COALESCE(" + added + ", " + deleted + ")) ELSE " + added + " END)";
}

// The held change of a link gives way to a copy no older: later by the
// times they carry (one without a time older than one with), at the same
// time the removal (links in the table of sync/apply.hpp).  A deleted copy
// of a record, interaction or reminder gives way to no live one and
// replaces a live one, whatever their revisions (a deletion stays a
// deletion); another row's gives way to one of no earlier revision.
std::string hold_sql() {
    const std::string held = "\"SyncPending\".\"change\"", pulled = "excluded.\"change\"";
    // The held link wins when its time is later, or when the pulled copy has no time but the held
    // one has and the pulled copy is no DELETE, or when the times are equal and only the held copy
    // is a removal.
    const std::string older = "COALESCE(" + link_time(held) + " > " + link_time(pulled) + ", " + link_time(pulled) +
                              " IS NULL AND " + link_time(held) + " IS NOT NULL AND json_extract(" + pulled +
                              ", '$.op') <> 'DELETE', 0) OR (" + link_time(held) + " = " + link_time(pulled) + " AND " +
                              link_removed(held) + " AND NOT " + link_removed(pulled) + ")";
    // When the WHERE is false the held row stays untouched. Example: a held note change at
    // revision 7 and a pulled one at revision 5 gives 5 >= 7, which is false, so revision 7 stays.
    // For records, when exactly one of the two is a removal, the pulled copy replaces the held one
    // only if it is the removal.
    return "INSERT INTO \"SyncPending\" (\"kind\", \"row_key\", \"change\", \"parent_table\", \"parent_id\") "
           "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(\"kind\", \"row_key\") DO UPDATE SET \"change\" = "
           "excluded.\"change\", \"parent_table\" = excluded.\"parent_table\", \"parent_id\" = excluded.\"parent_id\" "
           "WHERE CASE WHEN excluded.\"kind\" IN ('contact_tag', 'project_contact', 'note_entity', 'entity_link') "
           "THEN NOT (" +
           older +
           ") WHEN excluded.\"kind\" IN ('contact', 'project', 'note', 'event', 'action', 'interaction', "
           "'reminder') AND (" +
           link_removed(held) + ") <> (" + link_removed(pulled) + ") THEN " + link_removed(pulled) +
           " ELSE json_extract(excluded.\"change\", '$.revision') >= json_extract(\"SyncPending\".\"change\", "
           "'$.revision') END";
}

}  // namespace

Result<void> hold(db::Connection& conn, const api::ChangeRow& change, const std::optional<Parent>& parent) {
    const std::string table = parent ? parent->table : std::string(), id = parent ? parent->id : std::string();
    // The SQL text is built once per process and reused through the statement cache.
    static const std::string sql = hold_sql();
    auto st = conn.prepare_cached(sql);
    if (!st) return st.error();
    // Without a parent, table and id bind as empty strings, the same values as the column
    // defaults.
    TRY((*st)->bind_all({kind_of(change), row_key_of(change), change_text(change), table, id}));
    return (*st)->run();
}

Result<void> drop(db::Connection& conn, const api::ChangeRow& change) {
    auto st = conn.prepare_cached("DELETE FROM \"SyncPending\" WHERE \"kind\" = ?1 AND \"row_key\" = ?2");
    if (!st) return st.error();
    TRY((*st)->bind_all({kind_of(change), row_key_of(change)}));
    return (*st)->run();
}

namespace {

// One held change as a row of "SyncPending" reads.
std::optional<Held> held_row(const db::Statement& row) {
    auto rowid = row.opt_integer("id");
    auto text = row.opt_text("change");
    // A row without an id or change text is skipped; change text that does not parse still yields
    // a Held with a default change.
    if (!rowid || !*rowid || !text || !*text) return std::nullopt;
    Held h;
    h.rowid = **rowid;
    if (auto c = change_of(**text)) h.change = std::move(*c);
    auto table = row.opt_text("parent_table");
    auto id = row.opt_text("parent_id");
    // A parent is set only for a non-empty parent_table.
    if (table && *table && !(*table)->empty()) h.parent = Parent{**table, id && *id ? **id : std::string()};
    auto pulls = row.opt_integer("pulls");
    h.pulls = pulls && *pulls ? **pulls : 0;
    return h;
}

}  // namespace

Result<std::optional<Held>> held_of(db::Connection& conn, const api::ChangeRow& change) {
    auto st = conn.prepare_cached(
        "SELECT \"id\", \"change\", \"parent_table\", \"parent_id\", \"pulls\" FROM \"SyncPending\" WHERE "
        "\"kind\" = ?1 AND \"row_key\" = ?2");
    if (!st) return st.error();
    TRY((*st)->bind_all({kind_of(change), row_key_of(change)}));
    std::optional<Held> out;
    // The unique key allows at most one row; returning false stops the read at the first row.
    TRY(db::for_each_row(**st, [&](const db::Statement& row) {
        out = held_row(row);
        return false;
    }));
    (*st)->reset();
    return out;
}

Result<std::vector<Held>> waiting_for(db::Connection& conn, const std::vector<Parent>& parents, bool all) {
    std::vector<Held> out;
    auto read = [&](const db::Statement& row) {
        if (auto h = held_row(row)) out.push_back(std::move(*h));
    };
    constexpr const char* kColumns = "SELECT \"id\", \"change\", \"parent_table\", \"parent_id\", \"pulls\" FROM ";
    // With `all`, `parents` is ignored and one query reads the whole table in id order.
    if (all) {
        auto st = conn.prepare(std::string(kColumns) + "\"SyncPending\" ORDER BY \"id\"");
        if (!st) return st.error();
        TRY(db::for_each_row(*st, read));
        return out;
    }
    // The results are grouped by parent in the order given, each group in id order; a parent
    // listed twice yields its changes twice.
    for (const auto& p : parents) {
        auto st = conn.prepare_cached(std::string(kColumns) +
                                      "\"SyncPending\" WHERE \"parent_table\" = ?1 AND \"parent_id\" = ?2 "
                                      "ORDER BY \"id\"");
        if (!st) return st.error();
        TRY((*st)->bind_all({p.table, p.id}));
        TRY(db::for_each_row(**st, read));
    }
    return out;
}

Result<void> forget(db::Connection& conn, int64_t rowid) {
    auto st = conn.prepare_cached("DELETE FROM \"SyncPending\" WHERE \"id\" = ?1");
    if (!st) return st.error();
    TRY((*st)->bind(1, rowid));
    return (*st)->run();
}

Result<void> count_pull(db::Connection& conn) {
    // Counts every held row with no filter; settle_held calls it after apply_waiting, so only
    // changes still waiting are counted.
    auto r = conn.execute("UPDATE \"SyncPending\" SET \"pulls\" = \"pulls\" + 1");
    if (!r) return r.error();
    return success();
}

Result<void> clear(db::Connection& conn) {
    // Creating the table first lets clear work on a database that never held a change.
    TRY(ensure(conn));
    auto r = conn.execute("DELETE FROM \"SyncPending\"");
    if (!r) return r.error();
    return success();
}

std::string never_arrived(const std::optional<Parent>& parent) {
    // For a parent table missing from the kind tables, the words name the table itself.
    if (!parent) return "waited for a row it belongs to, which never arrived";
    return "waited for its " + kind_word(parent->table) + " " + parent->id + ", which never arrived";
}

}  // namespace cloud_sync::pending
