/*
 * Keeps a table of contact ids awaiting keep-in-touch work, with triggers on Contact and Reminder
 * that add ids to it, in step with fixed definitions. current compares each object's stored SQL in
 * sqlite_master byte for byte. bring_up_to_date rebuilds everything when the table or any trigger
 * is absent, or the table's text differs, and otherwise replaces only the triggers whose text
 * differs. A rebuild drops and recreates all objects and seeds every contact id, in one
 * transaction.
 */
#include "storage/keep_in_touch_pending.hpp"

#include <optional>
#include <string>

namespace keep_in_touch_pending {

namespace {

constexpr std::string_view kTable = "perf_keep_in_touch_pending";

// "INSERT INTO list (contact_id) SELECT {id} WHERE {id} IS NOT NULL AND NOT
// EXISTS (… = {id});" for an expression such as NEW."id".
std::string add(const std::string& id) {
    // The id is spliced in as an SQL expression, not bound. NULL ids add nothing, and the NOT
    // EXISTS check keeps an id already pending from clashing with the primary key.
    return "INSERT INTO \"perf_keep_in_touch_pending\" (\"contact_id\") SELECT " + id + " WHERE " + id +
           " IS NOT NULL AND NOT EXISTS (SELECT 1 FROM \"perf_keep_in_touch_pending\" WHERE \"contact_id\" = " + id +
           ");";
}

std::vector<std::pair<std::string, std::string>> definitions() {
    // The reminder update trigger adds both the old and the new contact id, so moving a
    // keep-in-touch reminder from contact A to contact B marks both. A reminder whose kind changes
    // to or from keep_in_touch is covered too.
    return {
        {std::string(kTable),
         "CREATE TABLE \"perf_keep_in_touch_pending\" (\"contact_id\" TEXT PRIMARY KEY) WITHOUT ROWID"},
        {"perf_keep_in_touch_contact_insert",
         "CREATE TRIGGER \"perf_keep_in_touch_contact_insert\" AFTER INSERT ON \"Contact\" BEGIN " + add("NEW.\"id\"") +
             " END"},
        {"perf_keep_in_touch_contact_update",
         "CREATE TRIGGER \"perf_keep_in_touch_contact_update\" AFTER UPDATE OF \"id\", \"user_id\", \"importance\", "
         "\"last_interaction_at\", \"keep_in_touch_cadence_days\" ON \"Contact\" BEGIN " +
             add("NEW.\"id\"") + " END"},
        {"perf_keep_in_touch_reminder_insert",
         "CREATE TRIGGER \"perf_keep_in_touch_reminder_insert\" AFTER INSERT ON \"Reminder\" WHEN NEW.\"kind\" = "
         "'keep_in_touch' BEGIN " +
             add("NEW.\"contact_id\"") + " END"},
        {"perf_keep_in_touch_reminder_update",
         "CREATE TRIGGER \"perf_keep_in_touch_reminder_update\" AFTER UPDATE ON \"Reminder\" WHEN OLD.\"kind\" = "
         "'keep_in_touch' OR NEW.\"kind\" = 'keep_in_touch' BEGIN " +
             add("OLD.\"contact_id\"") + " " + add("NEW.\"contact_id\"") + " END"},
        {"perf_keep_in_touch_reminder_delete",
         "CREATE TRIGGER \"perf_keep_in_touch_reminder_delete\" AFTER DELETE ON \"Reminder\" WHEN OLD.\"kind\" = "
         "'keep_in_touch' BEGIN " +
             add("OLD.\"contact_id\"") + " END"},
    };
}

// What sqlite_master holds under the name; nullopt when nothing.
Result<std::optional<std::string>> stored(db::Statement& st, std::string_view name) {
    // Resetting lets one prepared statement serve every name. The callback returns false to stop
    // after the first row, and a NULL sql column counts as nothing stored.
    st.reset();
    TRY(st.bind(1, std::string(name)));
    std::optional<std::string> sql;
    TRY(db::for_each_row(st, [&](const db::Statement& row) {
        auto v = row.opt_text("sql");
        if (v && *v) sql = **v;
        return false;
    }));
    return sql;
}

bool is_table(const Object& o) { return o.name == kTable; }

}  // namespace

const std::vector<Object>& objects() {
    // The objects are built from defs, which is kept alive for as long as they are.
    static const auto defs = definitions();
    static const std::vector<Object> out = [] {
        std::vector<Object> v;
        for (const auto& [name, sql] : defs) v.push_back({name, sql});
        return v;
    }();
    return out;
}

Result<bool> current(db::Connection& conn) {
    auto st = conn.prepare("SELECT sql FROM sqlite_master WHERE name = ?1");
    if (!st) return st.error();
    for (const auto& o : objects()) {
        TRY_ASSIGN(auto sql, stored(*st, o.name));
        // Any absent object, or any difference in text, makes the schema not current.
        if (!sql || *sql != o.sql) return false;
    }
    return true;
}

Result<void> make_again(db::Connection& conn) {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    for (const auto& o : objects())
        TRY(conn.exec(std::string(is_table(o) ? "DROP TABLE IF EXISTS \"" : "DROP TRIGGER IF EXISTS \"") +
                      std::string(o.name) + "\""));
    for (const auto& o : objects()) TRY(conn.exec(std::string(o.sql)));
    // Dropping the table loses the pending ids, so every contact is marked pending again.
    TRY(
        conn.exec("INSERT INTO \"perf_keep_in_touch_pending\" (\"contact_id\") SELECT DISTINCT \"id\" FROM \"Contact\" "
                  "WHERE \"id\" IS NOT NULL"));
    return tx->commit();
}

Result<void> bring_up_to_date(db::Connection& conn) {
    bool missing = false;
    std::vector<const Object*> outdated;
    {
        // The statement lives only in this block, so it is finalized before make_again or the
        // transaction below writes.
        auto st = conn.prepare("SELECT sql FROM sqlite_master WHERE name = ?1");
        if (!st) return st.error();
        for (const auto& o : objects()) {
            TRY_ASSIGN(auto sql, stored(*st, o.name));
            // A missing trigger also leads to a full rebuild that reseeds every contact. An
            // existing trigger whose text differs is only replaced.
            if (!sql || (*sql != o.sql && is_table(o)))
                missing = true;
            else if (*sql != o.sql)
                outdated.push_back(&o);
        }
    }
    if (missing) return make_again(conn);
    if (outdated.empty()) return success();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    // Each outdated trigger is dropped and recreated. The pending rows are kept.
    for (const Object* o : outdated) {
        TRY(conn.exec("DROP TRIGGER IF EXISTS \"" + std::string(o->name) + "\""));
        TRY(conn.exec(std::string(o->sql)));
    }
    return tx->commit();
}

}  // namespace keep_in_touch_pending
