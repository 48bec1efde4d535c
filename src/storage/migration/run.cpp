#include "storage/migration/migration.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "storage/keep_in_touch_pending.hpp"
#include "storage/last_interaction.hpp"
#include "storage/migration/internal.hpp"
#include "storage/search_index.hpp"
#include "storage/sync_field_times.hpp"
#include "storage/sync_marks.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace migration {

// ---- Statement helpers ---------------------------------------------------

namespace {
std::mutex g_fault_mu;
std::string g_fault_fragment;

Result<void> injected(std::string_view sql) {
    std::lock_guard<std::mutex> lk(g_fault_mu);
    if (!g_fault_fragment.empty() && sql.find(g_fault_fragment) != std::string_view::npos)
        return Error::sqlite_text("injected failure");
    return success();
}
}  // namespace

namespace testing {
void fail_statements_containing(std::string fragment) {
    std::lock_guard<std::mutex> lk(g_fault_mu);
    g_fault_fragment = std::move(fragment);
}
}  // namespace testing

namespace detail {

Result<void> exec(db::Connection& c, std::string_view sql) {
    TRY(injected(sql));
    return c.exec(sql);
}

Result<int64_t> execute(db::Connection& c, std::string_view sql, std::initializer_list<db::Value> params) {
    TRY(injected(sql));
    return c.execute(sql, params);
}

Result<db::Statement> prepare(db::Connection& c, std::string_view sql) {
    TRY(injected(sql));
    return c.prepare(sql);
}

Result<int64_t> count(db::Connection& c, std::string_view sql, std::initializer_list<db::Value> params) {
    return c.query_int(sql, params);
}

Result<bool> has_column(db::Connection& c, std::string_view table, std::string_view column) {
    auto n = count(c, "SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name=?2", {table, column});
    if (!n) return n.error();
    return *n > 0;
}

Result<bool> has_table(db::Connection& c, std::string_view table) {
    auto n = count(c, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?1", {table});
    if (!n) return n.error();
    return *n > 0;
}

Result<bool> has_index(db::Connection& c, std::string_view index) {
    auto n = count(c, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name=?", {index});
    if (!n) return n.error();
    return *n > 0;
}

std::string table_sql(db::Connection& c, std::string_view table) {
    auto st = c.prepare("SELECT sql FROM sqlite_master WHERE type='table' AND name=?1");
    if (!st) return {};
    if (!st->bind_all({table})) return {};
    auto row = st->step();
    if (!row || !*row) return {};
    return st->text_at(0).value_or(std::string());
}

Result<std::vector<std::string>> columns_of(db::Connection& c, std::string_view table) {
    auto st = c.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
    if (!st) return st.error();
    TRY(st->bind_all({table}));
    std::vector<std::string> out;
    for (;;) {
        auto row = st->step();
        if (!row) return row.error();
        if (!*row) break;
        out.push_back(st->text_at(0).value_or(std::string()));
    }
    return out;
}

std::string quote(std::string_view name) {
    std::string q;
    q.reserve(name.size() + 2);
    q += '"';
    q += name;
    q += '"';
    return q;
}

Result<void> begin_replacement(db::Connection& c, bool* fk_was_on) {
    auto fk = c.query_int("PRAGMA foreign_keys");
    *fk_was_on = fk ? *fk != 0 : true;
    // The pragma is a no-op inside a transaction, so it comes first.
    TRY(exec(c, "PRAGMA foreign_keys=OFF; BEGIN TRANSACTION;"));
    return success();
}

Result<void> end_replacement(db::Connection& c, bool fk_was_on, Result<void> outcome) {
    if (outcome) {
        auto committed = exec(c, "COMMIT");
        if (!committed) outcome = committed;
    }
    if (!outcome && c.in_transaction()) (void)c.exec("ROLLBACK");
    (void)c.exec(fk_was_on ? "PRAGMA foreign_keys=ON" : "PRAGMA foreign_keys=OFF");
    return outcome;
}

Result<void> replace_table(db::Connection& c, std::string_view table, const std::vector<NewColumn>& cols,
                           std::string_view table_constraint) {
    std::string fresh = std::string(table) + "__new";
    TRY(exec(c, "DROP TABLE IF EXISTS " + quote(fresh)));
    std::string create = "CREATE TABLE IF NOT EXISTS " + quote(fresh) + " (\n";
    std::string names, exprs;
    for (size_t i = 0; i < cols.size(); ++i) {
        create += "    " + quote(cols[i].name) + " " + cols[i].decl;
        if (i + 1 < cols.size() || !table_constraint.empty()) create += ",";
        create += "\n";
        if (cols[i].expr.empty()) continue;
        if (!names.empty()) {
            names += ", ";
            exprs += ", ";
        }
        names += quote(cols[i].name);
        exprs += cols[i].expr;
    }
    if (!table_constraint.empty()) create += "    " + std::string(table_constraint) + "\n";
    create += ")";
    TRY(exec(c, create));
    if (!names.empty())
        TRY(exec(c, "INSERT INTO " + quote(fresh) + " (" + names + ") SELECT " + exprs + " FROM " + quote(table)));
    TRY(exec(c, "DROP TABLE " + quote(table) + "; ALTER TABLE " + quote(fresh) + " RENAME TO " + quote(table) + ";"));
    return success();
}

}  // namespace detail

using namespace detail;

// ---- Seed rows -------------------------------------------------------------

namespace {
const char* const kLocalUserName = "本地用户";
const char* const kLocalUserEmail = "local-user@tandrel.local";

struct SeedTag {
    const char* id;
    const char* name;
    const char* color;
};
const SeedTag kSeedTags[] = {
    {"tag-seed-friend", "朋友", "#10b981"},
    {"tag-seed-colleague", "同事", "#3b82f6"},
    {"tag-seed-classmate", "同学", "#f59e0b"},
    {"tag-seed-family", "家人", "#ec4899"},
};
// Every device seeds the same tags under the same ids: with one creation
// time too, the rows are equal on every device without travelling.
const char* const kSeedTagsCreatedAt = "2024-01-01T00:00:00.000Z";
}  // namespace

Result<void> seed_default_user(db::Connection& c) {
    bool found = false;
    if (auto st = c.prepare("SELECT id FROM \"User\" WHERE id = ?1 LIMIT 1")) {
        if (st->bind_all({kLocalUserId})) {
            auto row = st->step();
            found = row && *row;
        }
    }
    if (found) return success();
    std::string now = timeutil::now_text();
    TRY(execute(c,
                "INSERT INTO \"User\" (id, name, email, is_local, created_at, updated_at) "
                "VALUES (?1, ?2, ?3, 1, ?4, ?4)",
                {kLocalUserId, kLocalUserName, kLocalUserEmail, now}));
    return success();
}

Result<void> seed_default_tags(db::Connection& c) {
    auto n = c.query_int("SELECT COUNT(*) FROM \"Tag\" WHERE \"user_id\" = ?1", {kLocalUserId});
    if (n && *n > 0) return success();
    auto st = prepare(c,
                      "INSERT OR IGNORE INTO \"Tag\" (id, \"user_id\", name, color, \"created_at\") "
                      "VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!st) return st.error();
    for (const auto& t : kSeedTags) {
        st->reset();
        TRY(st->bind_all({t.id, kLocalUserId, t.name, t.color, kSeedTagsCreatedAt}));
        TRY(st->run());
    }
    return success();
}

// ---- Steps -------------------------------------------------------------------

namespace {

Result<void> add_column_if_absent(db::Connection& c, std::string_view table, std::string_view column,
                                  std::string_view decl) {
    auto present = has_column(c, table, column);
    if (!present) return present.error();
    if (*present) return success();
    return exec(c, "ALTER TABLE " + quote(table) + " ADD COLUMN " + quote(column) + " " + std::string(decl));
}

struct SavedIndex {
    std::string name;
    std::string sql;
};

Result<std::vector<SavedIndex>> read_indexes(db::Connection& c, std::string_view sql,
                                             std::initializer_list<db::Value> params) {
    auto st = c.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all(params));
    std::vector<SavedIndex> out;
    for (;;) {
        auto row = st->step();
        if (!row) return row.error();
        if (!*row) break;
        out.push_back({st->text_at(0).value_or(""), st->text_at(1).value_or("")});
    }
    return out;
}

// A column rename or drop.  SQLite re-checks the whole schema during such
// an ALTER, and an index whose term is a quoted non-column (a constant
// text term, as the schema's "col DESC" indexes have, or an index made
// before its column existed) fails that check.  Those indexes are dropped
// for the ALTER and re-created afterwards with their own statements; for a
// drop, indexes on the dropped column go away with it.  All in one
// transaction, so a failure leaves the file as it was.
Result<void> alter_column(db::Connection& c, std::string_view alter_sql, std::string_view table,
                          std::string_view dropped_column) {
    auto blocking =
        read_indexes(c,
                     "SELECT m.name, m.sql FROM sqlite_master m WHERE m.type='index' AND m.sql IS NOT NULL "
                     "AND EXISTS (SELECT 1 FROM pragma_index_xinfo(m.name) x WHERE x.cid = -2) ORDER BY m.rowid",
                     {});
    if (!blocking) return blocking.error();
    std::vector<SavedIndex> on_column;
    if (!dropped_column.empty()) {
        auto r = read_indexes(c,
                              "SELECT m.name, m.sql FROM sqlite_master m WHERE m.type='index' "
                              "AND m.tbl_name=?1 AND m.sql IS NOT NULL AND EXISTS (SELECT 1 FROM "
                              "pragma_index_info(m.name) x WHERE x.name=?2)",
                              {table, dropped_column});
        if (!r) return r.error();
        on_column = std::move(*r);
    }
    if (blocking->empty() && on_column.empty()) return exec(c, alter_sql);
    return in_replacement_transaction(c, [&]() -> Result<void> {
        for (const auto& ix : *blocking) TRY(exec(c, "DROP INDEX IF EXISTS " + quote(ix.name)));
        for (const auto& ix : on_column) TRY(exec(c, "DROP INDEX IF EXISTS " + quote(ix.name)));
        TRY(exec(c, alter_sql));
        for (const auto& ix : *blocking) {
            bool gone = false;
            for (const auto& d : on_column) gone = gone || d.name == ix.name;
            if (!gone) TRY(exec(c, ix.sql));
        }
        return success();
    });
}

Result<void> drop_column_if_present(db::Connection& c, std::string_view table, std::string_view column) {
    auto present = has_column(c, table, column);
    if (!present) return present.error();
    if (!*present) return success();
    return alter_column(c, "ALTER TABLE " + quote(table) + " DROP COLUMN " + quote(column), table, column);
}

// Renames a column of an older layout; a table that already has the new
// name keeps both columns untouched.
Result<void> rename_column_if_present(db::Connection& c, std::string_view table, std::string_view from,
                                      std::string_view to) {
    auto present = has_column(c, table, from);
    if (!present) return present.error();
    if (!*present) return success();
    auto target = has_column(c, table, to);
    if (!target) return target.error();
    if (*target) return success();
    return alter_column(c, "ALTER TABLE " + quote(table) + " RENAME COLUMN " + quote(from) + " TO " + quote(to), table,
                        {});
}

Result<void> rename_contact_columns(db::Connection& c) {
    TRY(rename_column_if_present(c, "Contact", "last_contacted_at", "last_interaction_at"));
    TRY(rename_column_if_present(c, "Contact", "city", "address"));
    return success();
}

// The quoted columns of `wanted` that `table` really has, joined with ", ".
Result<std::string> copy_list(db::Connection& c, std::string_view table, std::initializer_list<const char*> wanted) {
    auto have = columns_of(c, table);
    if (!have) return have.error();
    std::string list;
    for (const char* col : wanted) {
        if (std::find(have->begin(), have->end(), col) == have->end()) continue;
        if (!list.empty()) list += ", ";
        list += quote(col);
    }
    return list;
}

// NoteEntity whose CHECK lacks 'interaction' is replaced; rows an
// interrupted earlier replacement left in "NoteEntity__mig" are merged back.
Result<bool> widen_note_entity(db::Connection& c) {
    bool narrow = table_sql(c, "NoteEntity").find("'interaction'") == std::string::npos;
    auto leftover = has_table(c, "NoteEntity__mig");
    if (!leftover) return leftover.error();
    if (!narrow && !*leftover) return false;
    auto columns = {"id", "note_id", "user_id", "entity_type", "entity_id", "created_at"};
    TRY(in_replacement_transaction(c, [&]() -> Result<void> {
        if (narrow) {
            if (*leftover) {
                // Both an old-definition table and a leftover: the live rows win.
                auto list = copy_list(c, "NoteEntity", columns);
                if (!list) return list.error();
                TRY(exec(c, "INSERT OR REPLACE INTO \"NoteEntity__mig\" (" + *list + ") SELECT " + *list +
                                " FROM \"NoteEntity\"; DROP TABLE \"NoteEntity\";"));
            } else {
                TRY(exec(c, "ALTER TABLE \"NoteEntity\" RENAME TO \"NoteEntity__mig\";"));
            }
            TRY(exec(c, schema::kNoteEntityTable));
        }
        auto list = copy_list(c, "NoteEntity__mig", columns);
        if (!list) return list.error();
        std::string verb = *leftover ? "INSERT OR IGNORE INTO" : "INSERT INTO";
        TRY(exec(c, verb + " \"NoteEntity\" (" + *list + ") SELECT " + *list + " FROM \"NoteEntity__mig\";"));
        TRY(exec(c, "DROP TABLE \"NoteEntity__mig\";"));
        TRY(exec(c, schema::kNoteEntityIndexes));
        return success();
    }));
    return true;
}

// One-off repairs already made on this file, as bits of the header's
// user_version (the schema itself carries no version number).
constexpr int64_t kProjectIndexesRebuilt = 1;
constexpr int64_t kLastInteractionsDerived = 2;

Result<bool> repair_done(db::Connection& c, int64_t bit) {
    auto v = count(c, "PRAGMA user_version");
    if (!v) return v.error();
    return (*v & bit) != 0;
}

Result<void> mark_repair_done(db::Connection& c, int64_t bit) {
    auto v = count(c, "PRAGMA user_version");
    if (!v) return v.error();
    if (*v & bit) return success();
    return exec(c, "PRAGMA user_version = " + std::to_string(*v | bit));
}

// The project_id indexes.  Made before the column existed, their
// second term is a constant; once the column is added the stored schema
// reads as if it named the column, but the index still holds the constant
// for every older row (integrity_check reports them missing and writes that
// touch project_id fail as "malformed").  They are rebuilt when they still
// show a constant term, on the start that adds the column (`rebuild`), and
// once on a file upgraded before this was understood.
Result<void> refresh_project_indexes(db::Connection& c, bool rebuild) {
    auto repaired = repair_done(c, kProjectIndexesRebuilt);
    if (!repaired) return repaired.error();
    if (!*repaired) rebuild = true;
    static const std::pair<const char*, const char*> kIndexes[] = {{"Action_user_id_project_id_idx", "Action"},
                                                                   {"Event_user_id_project_id_idx", "Event"}};
    for (const auto& [index, table] : kIndexes) {
        auto present = has_index(c, index);
        if (!present) return present.error();
        if (!*present) continue;
        auto constant = count(c, "SELECT COUNT(*) FROM pragma_index_xinfo(?1) WHERE cid = -2", {index});
        if (!constant) return constant.error();
        if (*constant == 0 && !rebuild) continue;
        TRY(exec(c, "DROP INDEX " + quote(index)));
        TRY(exec(
            c, "CREATE INDEX IF NOT EXISTS " + quote(index) + " ON " + quote(table) + "(\"user_id\", \"project_id\")"));
    }
    return mark_repair_done(c, kProjectIndexesRebuilt);
}

// Files written while an interaction's create set the contact's time to
// its own (backdated ones moving it back) and edits and deletions left it:
// every contact's time is derived once from its live interactions, in one
// transaction with the mark that it was done.  A contact without any keeps
// the date the file holds.
Result<void> derive_last_interactions_once(db::Connection& c) {
    auto done = repair_done(c, kLastInteractionsDerived);
    if (!done) return done.error();
    if (*done) return success();
    auto tx = db::Transaction::begin(c);
    if (!tx) return tx.error();
    auto derived = last_interaction::derive_from_interactions(c);
    if (!derived) return derived.error();
    TRY(mark_repair_done(c, kLastInteractionsDerived));
    return tx->commit();
}

// Retired project templates and stages.  The stamp is the
// backend's own time text, so the sync watermark sees the change.
Result<void> retire_project_stages(db::Connection& c) {
    auto prep = count(c, "SELECT COUNT(*) FROM \"Project\" WHERE template = 'event_prep'");
    if (!prep) return prep.error();
    if (*prep > 0) {
        std::string now = timeutil::now_text();
        static const std::pair<const char*, const char*> kMoves[] = {
            {"筹备中", "待启动"}, {"进行中", "进行中"}, {"已收尾", "已完成"}};
        for (const auto& [from, to] : kMoves)
            TRY(execute(c,
                        "UPDATE \"Project\" SET template = 'general', stage = ?1, updated_at = ?2 "
                        "WHERE template = 'event_prep' AND stage = ?3",
                        {to, now, from}));
    }
    auto plan = count(c, "SELECT COUNT(*) FROM \"Project\" WHERE template = 'general' AND stage = '计划'");
    if (!plan) return plan.error();
    if (*plan > 0)
        TRY(execute(c,
                    "UPDATE \"Project\" SET stage = '待启动', updated_at = ?1 "
                    "WHERE template = 'general' AND stage = '计划'",
                    {timeutil::now_text()}));
    return success();
}

// EventParticipant, created once and filled from Event.contact_id
// in the same transaction; events whose user or contact is gone are left
// out rather than failing the start.
Result<void> create_event_participants(db::Connection& c) {
    auto present = has_table(c, "EventParticipant");
    if (!present) return present.error();
    if (*present) return success();
    auto has_contact = has_column(c, "Event", "contact_id");
    if (!has_contact) return has_contact.error();
    return in_replacement_transaction(c, [&]() -> Result<void> {
        TRY(exec(c, schema::kEventParticipant));
        if (!*has_contact) return success();
        auto rows = prepare(c,
                            "SELECT e.user_id, e.id, e.contact_id FROM \"Event\" e "
                            "WHERE e.contact_id IS NOT NULL "
                            "AND EXISTS (SELECT 1 FROM \"User\" u WHERE u.id = e.user_id) "
                            "AND EXISTS (SELECT 1 FROM \"Contact\" k WHERE k.id = e.contact_id)");
        if (!rows) return rows.error();
        auto insert = prepare(c,
                              "INSERT OR IGNORE INTO \"EventParticipant\" (id, user_id, event_id, contact_id) "
                              "VALUES (?1, ?2, ?3, ?4)");
        if (!insert) return insert.error();
        for (;;) {
            auto row = rows->step();
            if (!row) return row.error();
            if (!*row) break;
            std::string id = uuid::v4();
            auto user = rows->text_at(0), event = rows->text_at(1), contact = rows->text_at(2);
            insert->reset();
            TRY(insert->bind_all({id, user, event, contact}));
            TRY(insert->run());
        }
        return success();
    });
}

// The unique key the participant upsert targets.  A converted EntityLink
// lacks it: duplicates are folded to their first row and the key added.
Result<void> ensure_entity_link_key(db::Connection& c) {
    auto keyed = count(c,
                       "SELECT COUNT(*) FROM pragma_index_list('EntityLink') il WHERE il.\"unique\" = 1 "
                       "AND (SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info(il.name) "
                       "ORDER BY seqno)) = 'user_id,from_type,from_id,to_type,to_id,relation_type'");
    if (!keyed) return keyed.error();
    if (*keyed > 0) return success();
    return in_replacement_transaction(c, [&]() -> Result<void> {
        TRY(exec(c,
                 "DELETE FROM \"EntityLink\" WHERE rowid NOT IN (SELECT MIN(rowid) FROM \"EntityLink\" "
                 "GROUP BY \"user_id\", \"from_type\", \"from_id\", \"to_type\", \"to_id\", \"relation_type\");"
                 "CREATE UNIQUE INDEX IF NOT EXISTS \"EntityLink_user_from_to_relation_key\" ON \"EntityLink\""
                 "(\"user_id\", \"from_type\", \"from_id\", \"to_type\", \"to_id\", \"relation_type\");"));
        return success();
    });
}

// Interaction whose CHECK lacks 'archive' is replaced, in one
// transaction, and gets its indexes in the same start.  Rows an interrupted
// earlier replacement left in "Interaction__new" are merged back.
Result<void> widen_interaction(db::Connection& c) {
    auto exists = has_table(c, "Interaction");
    if (!exists || !*exists) return success();
    bool narrow = table_sql(c, "Interaction").find("'archive'") == std::string::npos;
    auto leftover = has_table(c, "Interaction__new");
    if (!leftover) return leftover.error();
    if (!narrow && !*leftover) return success();

    auto columns = {"id",      "user_id", "contact_id", "action_id",  "event_id",   "occurred_at",
                    "channel", "summary", "source",     "source_ref", "created_at", "deleted_at"};
    return in_replacement_transaction(c, [&]() -> Result<void> {
        if (narrow) {
            // A leftover copy keeps its name meanwhile, so the replacement is
            // built under another one.
            std::string fresh = *leftover ? "Interaction__wide" : "Interaction__new";
            std::string create = schema::kInteractionWide;
            create.replace(create.find("Interaction__new"), std::string_view("Interaction__new").size(), fresh);
            auto list = copy_list(c, "Interaction", columns);
            if (!list) return list.error();
            TRY(exec(c, "DROP TABLE IF EXISTS " + quote(fresh)));
            TRY(exec(c, create));
            TRY(exec(c, "INSERT INTO " + quote(fresh) + " (" + *list + ") SELECT " + *list + " FROM \"Interaction\""));
            TRY(exec(c, "DROP TABLE \"Interaction\"; ALTER TABLE " + quote(fresh) + " RENAME TO \"Interaction\";"));
        }
        if (*leftover) {
            // Rows an earlier, interrupted replacement copied: the live rows
            // win, rows only the copy holds come back.
            auto list = copy_list(c, "Interaction__new", columns);
            if (!list) return list.error();
            TRY(exec(c, "INSERT OR IGNORE INTO \"Interaction\" (" + *list + ") SELECT " + *list +
                            " FROM \"Interaction__new\"; DROP TABLE \"Interaction__new\";"));
        }
        TRY(exec(c, schema::kInteractionIndexes));
        TRY(exec(c, schema::kInteractionSourceRefIndex));
        return success();
    });
}

// The unique e-mail key of contacts covers live rows only: a contact the
// user deleted no longer blocks adding that person again.  The index batch
// makes the key over all rows (as older files have it); it is replaced here
// in one transaction, once.
Result<void> live_contact_email_key(db::Connection& c) {
    std::string sql;
    {
        auto st = c.prepare("SELECT sql FROM sqlite_master WHERE type='index' AND name='Contact_user_id_email_key'");
        if (!st) return st.error();
        auto row = st->step();
        if (!row) return row.error();
        if (*row) sql = st->text_at(0).value_or("");
    }  // the statement ends before the schema changes
    if (sql.find("WHERE") != std::string::npos) return success();
    return in_replacement_transaction(c, [&]() -> Result<void> {
        TRY(exec(c,
                 "DROP INDEX IF EXISTS \"Contact_user_id_email_key\";"
                 "CREATE UNIQUE INDEX \"Contact_user_id_email_key\" ON \"Contact\"(\"user_id\", \"email\") "
                 "WHERE \"deleted_at\" IS NULL;"));
        return success();
    });
}

Result<void> index_batch(db::Connection& c) {
    TRY(exec(c, schema::kIndexes));
    TRY(exec(c, schema::kAccountTables));
    TRY(exec(c, schema::kAccountIndexes));
    return success();
}

// What the steps learn about the file on the way, for the steps after them.
struct Pass {
    db::Connection& c;
    // The camelCase layout was converted this start.
    bool converted = false;
    // A table was replaced this start, and with it lost its named indexes.
    bool rebuilt = false;
    // Action or Event got its project_id column this start.
    bool project_column_added = false;
};

struct Step {
    const char* name;
    Result<void> (*run)(Pass& pass);
};

// The steps in their order, each with why it stands where it does.  Every
// step probes the live schema or the data and acts only when it has to.
const Step kSteps[] = {
    // Every later step names these tables.
    {"base_tables", [](Pass& p) { return exec(p.c, schema::kBaseTables); }},
    // The index batch and the camelCase conversion.  On a camelCase file
    // the conversion comes first: indexes made on the old tables would
    // index constants (and unique ones would reject every second row).
    {"camel_case_layout",
     [](Pass& p) -> Result<void> {
         auto camel = p.c.query_int("SELECT COUNT(*) FROM pragma_table_info('Contact') WHERE name='ownerId'");
         p.converted = camel && *camel > 0;
         if (p.converted) {
             TRY(exec(p.c, schema::kAccountTables));
             TRY(migrate_legacy_columns(p.c));
             return index_batch(p.c);
         }
         TRY(index_batch(p.c));
         return migrate_legacy_columns(p.c);
     }},
    // Renamed Contact columns come before anything that names the new
    // names: the rebuild below copies them, the fix-up of
    // last_interaction_at updates them.
    {"renamed_contact_columns", [](Pass& p) { return rename_contact_columns(p.c); }},
    {"vestigial_notes_columns",
     [](Pass& p) -> Result<void> {
         auto dropped = drop_vestigial_notes(p.c);
         if (!dropped) return dropped.error();
         p.rebuilt = p.converted || *dropped;
         return success();
     }},
    // The local user before its tags: they belong to it.
    {"default_user", [](Pass& p) { return seed_default_user(p.c); }},
    {"default_tags", [](Pass& p) { return seed_default_tags(p.c); }},
    {"action_event_id_dropped",
     [](Pass& p) -> Result<void> {
         auto event_id = has_column(p.c, "Action", "event_id");
         if (!event_id) return event_id.error();
         if (!*event_id) return success();
         TRY(exec(p.c, "DROP INDEX IF EXISTS \"Action_user_id_event_id_idx\""));
         return drop_column_if_present(p.c, "Action", "event_id");
     }},
    {"event_and_note_columns",
     [](Pass& p) -> Result<void> {
         TRY(add_column_if_absent(p.c, "Event", "reminder_lead_minutes", "INTEGER"));
         TRY(add_column_if_absent(p.c, "Event", "event_type", "TEXT NOT NULL DEFAULT 'event'"));
         TRY(add_column_if_absent(p.c, "Note", "imported_from", "TEXT"));
         return add_column_if_absent(p.c, "Note", "imported_at", "TEXT");
     }},
    // Whether the column was added now decides the project index rebuild
    // further down.
    {"project_columns",
     [](Pass& p) -> Result<void> {
         for (const char* t : {"Action", "Event"}) {
             auto present = has_column(p.c, t, "project_id");
             if (!present) return present.error();
             if (*present) continue;
             TRY(add_column_if_absent(p.c, t, "project_id", "TEXT REFERENCES \"Project\"(\"id\") ON DELETE SET NULL"));
             p.project_column_added = true;
         }
         return success();
     }},
    // Each column before the indexes that name it.
    {"archived_columns",
     [](Pass& p) -> Result<void> {
         for (const char* t : {"Contact", "Action", "Event", "Project"})
             TRY(add_column_if_absent(p.c, t, "archived_at", "TEXT"));
         return exec(p.c, schema::kArchivedIndexes);
     }},
    {"deleted_columns",
     [](Pass& p) -> Result<void> {
         for (const char* t :
              {"Note", "Contact", "Project", "Event", "Action", "Interaction", "Tag", "Reminder", "Media"})
             TRY(add_column_if_absent(p.c, t, "deleted_at", "TEXT"));
         return exec(p.c, schema::kDeletedIndexes);
     }},
    // A tag's change time, which decides whether the sync sends it.  The
    // tags of a file from before it are sent once more, when the column
    // comes; the seeded ones, which every device has under the same ids,
    // travel only once changed.
    {"tag_change_times",
     [](Pass& p) -> Result<void> {
         auto present = has_column(p.c, "Tag", "updated_at");
         if (!present) return present.error();
         if (*present) return success();
         TRY(add_column_if_absent(p.c, "Tag", "updated_at", "TEXT"));
         auto stamped = p.c.execute("UPDATE \"Tag\" SET \"updated_at\" = ?1 WHERE \"id\" NOT LIKE 'tag-seed-%'",
                                    {timeutil::now_text()});
         if (!stamped) return stamped.error();
         return success();
     }},
    {"note_entity_widened",
     [](Pass& p) -> Result<void> {
         auto widened = widen_note_entity(p.c);
         if (!widened) return widened.error();
         p.rebuilt = p.rebuilt || *widened;
         return success();
     }},
    {"avatar_media_and_cadence_columns",
     [](Pass& p) -> Result<void> {
         TRY(add_column_if_absent(p.c, "Contact", "avatar_storage_key", "TEXT"));
         TRY(add_column_if_absent(p.c, "Contact", "avatar_mime", "TEXT"));
         TRY(add_column_if_absent(p.c, "Contact", "avatar_width", "INTEGER"));
         TRY(add_column_if_absent(p.c, "Contact", "avatar_height", "INTEGER"));
         TRY(add_column_if_absent(p.c, "Contact", "avatar_alt_text", "TEXT"));
         TRY(add_column_if_absent(p.c, "Media", "storage_key", "TEXT NOT NULL DEFAULT ''"));
         TRY(add_column_if_absent(p.c, "Media", "width", "INTEGER"));
         TRY(add_column_if_absent(p.c, "Media", "height", "INTEGER"));
         TRY(add_column_if_absent(p.c, "Media", "alt_text", "TEXT"));
         return add_column_if_absent(p.c, "Contact", "keep_in_touch_cadence_days", "INTEGER");
     }},
    // After the rename, so the column has its present name.
    {"last_interaction_filled",
     [](Pass& p) {
         return exec(p.c,
                     "UPDATE Contact SET last_interaction_at = COALESCE(created_at, CURRENT_TIMESTAMP) "
                     "WHERE last_interaction_at IS NULL");
     }},
    // After the project columns: see refresh_project_indexes.
    {"project_indexes", [](Pass& p) { return refresh_project_indexes(p.c, p.project_column_added); }},
    {"retired_project_stages", [](Pass& p) { return retire_project_stages(p.c); }},
    {"sync_state_table", [](Pass& p) { return exec(p.c, schema::kSyncStateTable); }},
    // Empty at first: with no row recorded as sent, the next push sends
    // every row once.
    {"sync_sent_rows", [](Pass& p) { return exec(p.c, schema::kSyncSentRowTable); }},
    {"event_participants", [](Pass& p) { return create_event_participants(p.c); }},
    // The participant upsert targets the link key, so it follows the
    // participants' table.
    {"entity_link_label_and_key",
     [](Pass& p) -> Result<void> {
         auto label = has_column(p.c, "EntityLink", "label");
         if (!label || !*label) TRY(exec(p.c, "ALTER TABLE \"EntityLink\" ADD COLUMN \"label\" TEXT"));
         return ensure_entity_link_key(p.c);
     }},
    // A removed link (note link, project member, event participant, a tag
    // on a contact) stays as a row marked deleted, so its removal travels
    // with the sync; the links of a file from before stay live.  A tag on a
    // contact also keeps when it was put on (added_at; unknown for the
    // links of a file from before).
    {"link_removal_columns",
     [](Pass& p) -> Result<void> {
         for (const char* t : {"ProjectContact", "EntityLink", "NoteEntity", "ContactTag"})
             TRY(add_column_if_absent(p.c, t, "deleted_at", "TEXT"));
         return add_column_if_absent(p.c, "ContactTag", "added_at", "TEXT");
     }},
    {"contact_reminder_columns_dropped",
     [](Pass& p) -> Result<void> {
         TRY(drop_column_if_present(p.c, "Contact", "reminder_enabled"));
         TRY(drop_column_if_present(p.c, "Contact", "reminder_interval_days"));
         auto old_index = has_index(p.c, "Contact_user_id_reminder_enabled_last_contacted_at_idx");
         if (!old_index) return old_index.error();
         if (*old_index) TRY(exec(p.c, "DROP INDEX \"Contact_user_id_reminder_enabled_last_contacted_at_idx\""));
         return success();
     }},
    {"importance_normal_is_medium",
     [](Pass& p) {
         return exec(p.c, "UPDATE \"Contact\" SET \"importance\" = 'medium' WHERE \"importance\" = 'normal'");
     }},
    // The renames once more (normally done above already; the probes find
    // nothing then).
    {"renamed_contact_columns_checked", [](Pass& p) { return rename_contact_columns(p.c); }},
    {"reminder_invitation_token",
     [](Pass& p) { return add_column_if_absent(p.c, "reminder", "invitation_token", "TEXT"); }},
    // The columns before their index.
    {"interaction_source_columns",
     [](Pass& p) -> Result<void> {
         TRY(add_column_if_absent(p.c, "Interaction", "source", "TEXT NOT NULL DEFAULT 'manual'"));
         TRY(add_column_if_absent(p.c, "Interaction", "source_ref", "TEXT"));
         return exec(p.c, schema::kInteractionSourceRefIndex);
     }},
    {"interaction_widened", [](Pass& p) { return widen_interaction(p.c); }},
    // Once the interaction table has its final shape.
    {"last_interactions_derived", [](Pass& p) { return derive_last_interactions_once(p.c); }},
    // Indexes of our own for the contact list orders, the order of the
    // action search, the keep-in-touch lookup by contact, the pending
    // reminders of the start-up catch-up and the claim, the archive
    // figures and quick capture's phone tails (the named indexes above lead with user_id or index a
    // constant term); named perf_... so they never collide with the
    // schema's.
    {"perf_indexes",
     [](Pass& p) {
         return exec(
             p.c,
             "CREATE INDEX IF NOT EXISTS \"perf_contact_user_last_interaction\" ON \"Contact\" (\"user_id\", "
             "\"last_interaction_at\" DESC, \"created_at\" DESC, \"id\");"
             "CREATE INDEX IF NOT EXISTS \"perf_contact_user_nickname\" ON \"Contact\" (\"user_id\", \"nickname\" "
             "COLLATE NOCASE, \"id\");"
             "CREATE INDEX IF NOT EXISTS \"perf_contact_user_created\" ON \"Contact\" (\"user_id\", \"created_at\" "
             "DESC, \"id\");"
             "CREATE INDEX IF NOT EXISTS \"perf_contact_user_updated\" ON \"Contact\" (\"user_id\", \"updated_at\" "
             "DESC, \"id\");"
             "CREATE INDEX IF NOT EXISTS \"perf_action_user_due\" ON \"Action\" (\"user_id\", \"due_at\");"
             "CREATE INDEX IF NOT EXISTS \"perf_reminder_contact_kind\" ON \"Reminder\" (\"contact_id\", \"kind\");"
             "CREATE INDEX IF NOT EXISTS \"perf_reminder_pending\" ON \"Reminder\" (\"trigger_at\") WHERE "
             "\"dismissed\" = 0 AND \"dispatched\" = 0 AND \"deleted_at\" IS NULL;"
             "CREATE INDEX IF NOT EXISTS \"perf_reminder_pending_readable\" ON \"Reminder\" (\"trigger_at\", "
             "\"contact_id\") WHERE \"dismissed\" = 0 AND \"dispatched\" = 0 AND \"deleted_at\" IS NULL AND "
             "\"kind\" IN ('time', 'cadence');"
             // The deleted contacts, whose reminders are never read.
             "CREATE INDEX IF NOT EXISTS \"perf_contact_deleted\" ON \"Contact\" (\"id\") WHERE \"deleted_at\" IS "
             "NOT NULL;"
             // The start-up bookkeeping's events that ended lately.
             "CREATE INDEX IF NOT EXISTS \"perf_event_open_end\" ON \"Event\" (\"end_at\") WHERE \"archived_at\" "
             "IS NULL AND \"deleted_at\" IS NULL;"
             // The archive figures count a user's archived rows from these alone.
             "CREATE INDEX IF NOT EXISTS \"perf_action_user_archived\" ON \"Action\" (\"user_id\", "
             "\"archived_at\") WHERE \"archived_at\" IS NOT NULL AND \"deleted_at\" IS NULL;"
             "CREATE INDEX IF NOT EXISTS \"perf_event_user_archived\" ON \"Event\" (\"user_id\", "
             "\"archived_at\") WHERE \"archived_at\" IS NOT NULL AND \"deleted_at\" IS NULL;"
             "CREATE INDEX IF NOT EXISTS \"perf_project_user_archived\" ON \"Project\" (\"user_id\", "
             "\"archived_at\") WHERE \"archived_at\" IS NOT NULL AND \"deleted_at\" IS NULL;"
             // The live contacts by their phone's last four bytes (the whole
             // phone when shorter), which quick capture looks up for each
             // run of a line's bytes before the address book is read.
             "CREATE INDEX IF NOT EXISTS \"perf_contact_user_phone_tail\" ON \"Contact\" (\"user_id\", "
             "substr(CAST(\"phone\" AS BLOB), -4)) WHERE \"deleted_at\" IS NULL AND \"phone\" IS NOT NULL;");
     }},
    // Replaced tables lose their named indexes; they get them back in this
    // start, after every replacement.
    {"indexes_of_replaced_tables",
     [](Pass& p) -> Result<void> {
         if (!p.rebuilt) return success();
         TRY(index_batch(p.c));
         TRY(exec(p.c, schema::kArchivedIndexes));
         TRY(exec(p.c, schema::kDeletedIndexes));
         TRY(exec(p.c, schema::kInteractionSourceRefIndex));
         return refresh_project_indexes(p.c, false);
     }},
    // A member's and a participant's role keep when they were last set, so
    // the sync tells which of two devices' roles is the later (unknown for
    // the roles of a file from before).  Once the link tables have their
    // final shape.
    {"link_role_times",
     [](Pass& p) -> Result<void> {
         TRY(add_column_if_absent(p.c, "ProjectContact", "role_at", "TEXT"));
         return add_column_if_absent(p.c, "EntityLink", "role_at", "TEXT");
     }},
    // Interactions and reminders keep when they last changed, as records
    // do, so the sync tells which of two devices' changes is the later
    // (unknown for the rows of a file from before, which settle as before).
    {"interaction_reminder_change_times",
     [](Pass& p) -> Result<void> {
         TRY(add_column_if_absent(p.c, "Interaction", "updated_at", "TEXT"));
         return add_column_if_absent(p.c, "Reminder", "updated_at", "TEXT");
     }},
    // A removed setting stays as a row marked deleted, so its removal
    // travels with the sync.
    {"setting_removal_column", [](Pass& p) { return add_column_if_absent(p.c, "Setting", "deleted_at", "TEXT"); }},
    // After the index batch, which makes the key over all rows.
    {"live_contact_email_key", [](Pass& p) { return live_contact_email_key(p.c); }},
    // The keep-in-touch list's triggers as this program writes them, before
    // the sync thread can pull a row: a file keeps the triggers of the
    // program that made it.  Once every table has its final shape (a rebuilt
    // table lost its triggers; every contact is listed then).
    {"keep_in_touch_pending", [](Pass& p) { return keep_in_touch_pending::bring_up_to_date(p.c); }},
    // The sync's list of rows to look at, and its triggers, once every table
    // has its final shape (a rebuilt table lost its triggers: every row is
    // listed again then, and the push drops those the service holds).
    {"sync_marks", [](Pass& p) { return sync_marks::ensure(p.c); }},
    // When each field of a record last changed, kept by triggers on the
    // record tables once they have their final shape (a rebuilt table lost
    // its trigger).
    {"sync_field_times", [](Pass& p) { return sync_field_times::ensure(p.c); }},
    // The text-search index last, once every table has its final shape: a
    // rebuilt table lost its triggers, and the index is made again then.
    {"search_index", [](Pass& p) { return search_index::ensure(p.c); }},
    // Rows a pull wrote but whose pass ended before indexing them (a crash,
    // a stop) are indexed now.  Search is exact without it, so a failure
    // only waits for the next pass.
    {"search_index_catch_up",
     [](Pass& p) -> Result<void> {
         search_index::catch_up_or_log(p.c, "storage");
         return success();
     }},
};

}  // namespace

Result<void> run(db::Connection& c) {
    // Statements this connection keeps would hold the tables it rebuilds.
    c.forget_statements();
    Pass pass{c};
    for (const Step& step : kSteps) {
        auto ran = step.run(pass);
        // The failing step names itself: "migration step {name}: {error}".
        if (!ran) return Error::message(std::string("migration step ") + step.name + ": " + ran.error().to_text());
    }
    return success();
}

}  // namespace migration
