#include "storage/sync_field_times.hpp"

#include <optional>

namespace sync_field_times {

namespace {

constexpr const char* kTable = R"SQL(CREATE TABLE IF NOT EXISTS "SyncFieldTimes" (
    "kind" TEXT NOT NULL,
    "row_id" TEXT NOT NULL,
    "field" TEXT NOT NULL,
    "changed_at" TEXT NOT NULL,
    "settled" INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY ("kind", "row_id", "field")
) WITHOUT ROWID)SQL";

std::string trigger_name(const Tracked& t, std::string_view suffix = {}) {
    return "sync_field_times_" + std::string(t.kind) + std::string(suffix);
}

// Two statements per update: the time of the fields without an entry
// kept as the row's time before the update, the first time the row's time
// moves (so a later edit of one field, or one that only puts tags on,
// does not move the others'); then an entry for each field whose value
// changed, at the row's new change time.  Fires only for updates naming a
// tracked field or the change time.  Names come from the constant table
// below only.
std::string trigger_sql(const Tracked& t) {
    std::string of, changed;
    for (const auto f : t.fields) {
        const std::string col = "\"" + std::string(f) + "\"";
        if (!of.empty()) {
            of += ", ";
            changed += " UNION ALL ";
        }
        of += col;
        changed += "SELECT '" + std::string(f) + "' AS \"f\" WHERE OLD." + col + " IS NOT NEW." + col;
    }
    return "CREATE TRIGGER \"" + trigger_name(t) + "\" AFTER UPDATE OF " + of + ", \"updated_at\" ON \"" +
           std::string(t.table) +
           "\" WHEN NEW.\"user_id\" = 'local-default' AND NEW.\"updated_at\" IS NOT NULL BEGIN "
           "INSERT INTO \"SyncFieldTimes\" (\"kind\", \"row_id\", \"field\", \"changed_at\") SELECT '" +
           std::string(t.kind) +
           "', NEW.\"id\", '', OLD.\"updated_at\" WHERE OLD.\"updated_at\" IS NOT NULL AND OLD.\"updated_at\" IS "
           "NOT NEW.\"updated_at\" ON CONFLICT (\"kind\", \"row_id\", \"field\") DO NOTHING; "
           "INSERT INTO \"SyncFieldTimes\" (\"kind\", \"row_id\", \"field\", \"changed_at\") SELECT '" +
           std::string(t.kind) + "', NEW.\"id\", \"f\", NEW.\"updated_at\" FROM (" + changed +
           ") WHERE true ON CONFLICT (\"kind\", \"row_id\", \"field\") DO UPDATE SET \"changed_at\" = "
           "excluded.\"changed_at\", \"settled\" = 0; END";
}

Result<bool> has_table(db::Connection& conn, std::string_view name) {
    auto n = conn.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", {name});
    if (!n) return n.error();
    return *n > 0;
}

// A row deleted outright takes its entries with it, so no entry outlives
// its row (a row the pull writes where none was has none).
std::string gone_sql(const Tracked& t) {
    return "CREATE TRIGGER \"" + trigger_name(t, "_gone") + "\" AFTER DELETE ON \"" + std::string(t.table) +
           "\" BEGIN DELETE FROM \"SyncFieldTimes\" WHERE \"kind\" = '" + std::string(t.kind) +
           "' AND \"row_id\" = OLD.\"id\"; END";
}

// The trigger's text as the file holds it, or none.
Result<std::optional<std::string>> stored_trigger(db::Connection& conn, const std::string& name) {
    auto st = conn.prepare_cached("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1");
    if (!st) return st.error();
    TRY((*st)->bind(1, name));
    std::optional<std::string> out;
    TRY(db::for_each_row(**st, [&](const db::Statement& row) {
        out = row.text_at(0).value_or("");
        return false;
    }));
    (*st)->reset();
    return out;
}

}  // namespace

const std::vector<Tracked>& tables() {
    static const std::vector<Tracked> kTables = {
        {"contact",
         "Contact",
         {"nickname", "name", "company", "title", "address", "email", "phone", "wechat", "importance",
          "last_interaction_at", "created_at", "deleted_at"}},
        {"project",
         "Project",
         {"title", "template", "stage", "start_at", "due_at", "completed_at", "archived_at", "created_at",
          "deleted_at"}},
        {"setting", "Setting", {"key", "value", "deleted_at"}},
        {"note", "Note", {"title", "body", "archived_at", "created_at", "deleted_at"}},
        {"event",
         "Event",
         {"title", "event_type", "start_at", "end_at", "location", "reminder_lead_minutes", "contact_id", "project_id",
          "archived_at", "created_at", "deleted_at"}},
        {"action",
         "Action",
         {"title", "status", "priority", "category", "due_at", "contact_id", "project_id", "completed_at",
          "archived_at", "created_at", "deleted_at"}},
        {"interaction",
         "Interaction",
         {"contact_id", "action_id", "event_id", "occurred_at", "channel", "summary", "source", "source_ref",
          "created_at", "deleted_at"}},
        {"reminder",
         "Reminder",
         {"contact_id", "event_id", "trigger_at", "kind", "dispatched", "dismissed", "invitation_token", "created_at",
          "deleted_at"}},
        {"media",
         "Media",
         {"kind", "owner_type", "owner_id", "mime", "size_bytes", "sha256", "filename", "storage_key", "width",
          "height", "alt_text", "created_at"}},
    };
    return kTables;
}

const Tracked* find(std::string_view kind) {
    for (const auto& t : tables())
        if (t.kind == kind) return &t;
    return nullptr;
}

Result<void> ensure(db::Connection& conn) {
    TRY(conn.exec(kTable));
    // A table made before entries told edits from settled times: every
    // entry it holds counts as an edit.
    auto settled = conn.query_int("SELECT COUNT(*) FROM pragma_table_info('SyncFieldTimes') WHERE name = 'settled'");
    if (!settled) return settled.error();
    if (*settled == 0)
        TRY(conn.exec("ALTER TABLE \"SyncFieldTimes\" ADD COLUMN \"settled\" INTEGER NOT NULL DEFAULT 0"));
    // The triggers as this program writes them: a file keeps the ones of
    // the program that made it, which may watch other fields.
    for (const auto& t : tables()) {
        auto present = has_table(conn, t.table);
        if (!present) return present.error();
        if (!*present) continue;
        bool gone_made = false;
        for (const auto& [name, want] :
             {std::pair{trigger_name(t), trigger_sql(t)}, std::pair{trigger_name(t, "_gone"), gone_sql(t)}}) {
            auto stored = stored_trigger(conn, name);
            if (!stored) return stored.error();
            if (*stored && **stored == want) continue;
            if (*stored) TRY(conn.exec("DROP TRIGGER \"" + name + "\""));
            TRY(conn.exec(want));
            gone_made = gone_made || !*stored;
        }
        // Entries a row deleted outright left before that trigger was made.
        if (gone_made)
            TRY(conn.exec("DELETE FROM \"SyncFieldTimes\" WHERE \"kind\" = '" + std::string(t.kind) +
                          "' AND \"row_id\" NOT IN (SELECT \"id\" FROM \"" + std::string(t.table) + "\")"));
    }
    return success();
}

Result<Times> read(db::Connection& conn, std::string_view kind, const std::string& row_id) {
    auto st = conn.prepare_cached(
        "SELECT \"field\", \"changed_at\", \"settled\" FROM \"SyncFieldTimes\" WHERE \"kind\" = ?1 AND "
        "\"row_id\" = ?2");
    if (!st) return st.error();
    TRY((*st)->bind_all({kind, row_id}));
    Times out;
    TRY(db::for_each_row(**st, [&](const db::Statement& row) {
        auto field = row.text_at(0);
        auto at = row.text_at(1);
        if (field && at) out.push_back({std::move(*field), std::move(*at), row.integer_at(2).value_or(0) != 0});
    }));
    return out;
}

Result<std::unordered_map<std::string, Times>> read_kind(db::Connection& conn, std::string_view kind) {
    auto st = conn.prepare(
        "SELECT \"row_id\", \"field\", \"changed_at\", \"settled\" FROM \"SyncFieldTimes\" WHERE \"kind\" = ?1");
    if (!st) return st.error();
    TRY(st->bind(1, kind));
    std::unordered_map<std::string, Times> out;
    TRY(db::for_each_row(*st, [&](const db::Statement& row) {
        auto id = row.text_at(0);
        auto field = row.text_at(1);
        auto at = row.text_at(2);
        if (id && field && at)
            out[*id].push_back({std::move(*field), std::move(*at), row.integer_at(3).value_or(0) != 0});
    }));
    return out;
}

Result<void> replace(db::Connection& conn, std::string_view kind, const std::string& row_id, const Times& times) {
    auto gone = conn.prepare_cached("DELETE FROM \"SyncFieldTimes\" WHERE \"kind\" = ?1 AND \"row_id\" = ?2");
    if (!gone) return gone.error();
    TRY((*gone)->bind_all({kind, row_id}));
    TRY((*gone)->run());
    if (times.empty()) return success();
    auto put = conn.prepare_cached(
        "INSERT INTO \"SyncFieldTimes\" (\"kind\", \"row_id\", \"field\", \"changed_at\", \"settled\") VALUES (?1, ?2, "
        "?3, ?4, 1) ON CONFLICT (\"kind\", \"row_id\", \"field\") DO UPDATE SET \"changed_at\" = "
        "excluded.\"changed_at\", \"settled\" = 1");
    if (!put) return put.error();
    for (const auto& t : times) {
        TRY((*put)->bind_all({kind, row_id, t.field, t.at}));
        auto ran = (*put)->run();
        (*put)->reset();
        if (!ran) return ran.error();
    }
    return success();
}

}  // namespace sync_field_times
