#include "storage/sync_marks.hpp"

#include <string>

namespace sync_marks {

namespace {

// A row may be named more than once (written again before the push): the
// latest name counts.  Names are only ever added while one is listed, so a
// later write always gets a greater seq than one the push read.
constexpr const char* kList = R"SQL(CREATE TABLE IF NOT EXISTS "perf_sync_written" (
    "seq" INTEGER PRIMARY KEY,
    "kind" TEXT NOT NULL,
    "row_key" TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS "perf_sync_written_row" ON "perf_sync_written" ("kind", "row_key", "seq"))SQL";

std::string with_prefix(std::string_view key, std::string_view prefix) {
    // The key names columns bare; the trigger reads them off NEW.
    std::string out;
    size_t at = 0;
    while (at < key.size()) {
        size_t open = key.find('"', at);
        if (open == std::string_view::npos) {
            out += key.substr(at);
            break;
        }
        size_t close = key.find('"', open + 1);
        out += key.substr(at, open - at);
        out += prefix;
        out += key.substr(open, close - open + 1);
        at = close + 1;
    }
    return out;
}

std::string trigger_sql(const Marked& m, const char* when) {
    const std::string key = with_prefix(m.key, "NEW.");
    return "CREATE TRIGGER IF NOT EXISTS \"sync_mark_" + std::string(m.kind) + "_" + when + "\" AFTER " + when +
           " ON \"" + std::string(m.table) + "\" WHEN NEW.\"user_id\" = 'local-default' BEGIN " +
           "INSERT INTO \"perf_sync_written\" (\"kind\", \"row_key\") VALUES ('" + std::string(m.kind) + "', " + key +
           "); END";
}

Result<bool> has(db::Connection& conn, const char* type, const char* name) {
    auto n = conn.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = ?1 AND name = ?2",
                            {std::string_view(type), std::string_view(name)});
    if (!n) return n.error();
    return *n > 0;
}

}  // namespace

const std::vector<Marked>& tables() {
    static const std::vector<Marked> kTables = {
        {"contact", "Contact", "\"id\""},
        {"tag", "Tag", "\"id\""},
        {"project", "Project", "\"id\""},
        {"setting", "Setting", "\"id\""},
        {"note", "Note", "\"id\""},
        {"event", "Event", "\"id\""},
        {"action", "Action", "\"id\""},
        {"interaction", "Interaction", "\"id\""},
        {"reminder", "Reminder", "\"id\""},
        {"contact_tag", "ContactTag", "\"contact_id\" || '|' || \"tag_id\""},
        {"project_contact", "ProjectContact", "\"project_id\" || '|' || \"contact_id\""},
        {"media", "Media", "\"id\""},
        {"entity_link", "EntityLink", "\"id\""},
        {"note_entity", "NoteEntity", "\"id\""},
    };
    return kTables;
}

Result<void> mark_all(db::Connection& conn) {
    for (const auto& m : tables()) {
        // Names come from the constant table above only.
        auto r =
            conn.execute("INSERT INTO \"perf_sync_written\" (\"kind\", \"row_key\") SELECT ?1, " + std::string(m.key) +
                             " FROM \"" + std::string(m.table) + "\" WHERE \"user_id\" = 'local-default'",
                         {m.kind});
        if (!r) return r.error();
    }
    return success();
}

Result<void> ensure(db::Connection& conn) {
    auto sent = conn.query_int("SELECT COUNT(*) FROM pragma_table_info('SyncSentRow') WHERE name = 'base'");
    if (!sent) return sent.error();
    if (*sent == 0) TRY(conn.exec("ALTER TABLE \"SyncSentRow\" ADD COLUMN \"base\" TEXT"));
    auto listed = has(conn, "table", "perf_sync_written");
    if (!listed) return listed.error();
    if (!*listed) TRY(conn.exec(kList));
    // Rows written while the list or a trigger was missing (a file from
    // before, a table rebuilt) are named now.
    bool made = !*listed;
    for (const auto& m : tables()) {
        auto present = has(conn, "table", std::string(m.table).c_str());
        if (!present) return present.error();
        if (!*present) continue;
        for (const char* when : {"INSERT", "UPDATE"}) {
            const std::string name = "sync_mark_" + std::string(m.kind) + "_" + when;
            auto there = has(conn, "trigger", name.c_str());
            if (!there) return there.error();
            if (*there) continue;
            TRY(conn.exec(trigger_sql(m, when)));
            made = true;
        }
    }
    return made ? mark_all(conn) : success();
}

}  // namespace sync_marks
