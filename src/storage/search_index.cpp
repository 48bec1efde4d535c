#include "storage/search_index.hpp"

#include <array>
#include <string>
#include <vector>

#include "util/log.hpp"
#include "util/log_text.hpp"

namespace search_index {

namespace {

// A searched kind: its table, its index table, the searched columns, and
// its order index with the column the search orders the kind by (events
// ascending with the rows that name no instant last, the others in the
// order SQLite gives missing values anyway).
struct KindDef {
    const char* table;
    const char* index;
    std::vector<const char*> columns;
    const char* order_index;
    const char* order_column;
    bool missing_last;
};

const std::array<KindDef, 6>& kinds() {
    static const std::array<KindDef, 6> k = {{
        {"Contact",
         "perf_search_contact",
         {"nickname", "name", "company", "email", "phone"},
         "perf_search_order_contact",
         "updated_at",
         false},
        {"Interaction", "perf_search_interaction", {"summary"}, "perf_search_order_interaction", "occurred_at", false},
        {"Event", "perf_search_event", {"title", "location"}, "perf_search_order_event", "start_at", true},
        {"Action", "perf_search_action", {"title", "category"}, "perf_search_order_action", "due_at", false},
        {"Project", "perf_search_project", {"title"}, "perf_search_order_project", "updated_at", false},
        {"Note", "perf_search_note", {"title", "body"}, "perf_search_order_note", "updated_at", false},
    }};
    return k;
}

std::string q(const std::string& name) { return "\"" + name + "\""; }

// The order index of a kind: the instant its order column names (events:
// first whether it names none), the column's text, then the user.  It does
// not lead with the user: other statements that look rows up by their user
// alone would take it and read the rows in a random order.
std::string order_index_sql(const KindDef& k) {
    const std::string column = q(k.order_column);
    const std::string instant = instant_of(column);
    std::string keys;
    if (k.missing_last) keys += instant + " IS NULL, ";
    keys += instant + ", " + column + ", \"user_id\"";
    return "CREATE INDEX " + q(k.order_index) + " ON " + q(k.table) + " (" + keys + ")";
}

// "a", "b" with a prefix before each name and the padding after each value.
std::string list(const KindDef& k, const char* prefix, bool padded) {
    std::string out;
    for (const char* c : k.columns) {
        if (!out.empty()) out += ", ";
        out += prefix + q(c);
        if (padded) out += " || char(1, 1)";
    }
    return out;
}

std::string names(const KindDef& k) {
    std::string out;
    for (const char* c : k.columns) {
        if (!out.empty()) out += ", ";
        out += q(c);
    }
    return out;
}

// Index statements of a trigger, each held back by a condition.
std::string insert_row_when(const KindDef& k, const char* row, const std::string& when) {
    return "INSERT INTO " + q(k.index) + " (rowid, " + names(k) + ") SELECT " + row + ".rowid, " +
           list(k, (std::string(row) + ".").c_str(), true) + " WHERE " + when + ";";
}

std::string delete_row_when(const KindDef& k, const char* row, const std::string& when) {
    return "INSERT INTO " + q(k.index) + " (" + q(k.index) + ", rowid, " + names(k) + ") SELECT 'delete', " + row +
           ".rowid, " + list(k, (std::string(row) + ".").c_str(), true) + " WHERE " + when + ";";
}

// Conditions of the triggers.  A missing state row reads as "not
// deferring", so a damaged state table never loses a row.
const char* const kDeferring = "coalesce((SELECT \"deferring\" FROM \"perf_search_state\"), 0)";
const char* const kNotDeferring = "NOT coalesce((SELECT \"deferring\" FROM \"perf_search_state\"), 0)";

std::string pending_test(const KindDef& k, const char* row, bool pending) {
    return std::string(pending ? "EXISTS" : "NOT EXISTS") + " (SELECT 1 FROM \"perf_search_pending\" WHERE " +
           "\"kind\" = '" + k.table + "' AND \"row\" = " + row + ".rowid)";
}

// Not INSERT OR IGNORE: inside a trigger, the conflict policy of the
// writing statement (an upsert, an INSERT OR REPLACE) would override it.
std::string add_pending_when(const KindDef& k, const char* row, const std::string& when) {
    return std::string("INSERT INTO \"perf_search_pending\" (\"kind\", \"row\") SELECT '") + k.table + "', " + row +
           ".rowid WHERE " + when + " AND " + pending_test(k, row, false) + ";";
}

std::string drop_pending(const KindDef& k, const char* row) {
    return std::string("DELETE FROM \"perf_search_pending\" WHERE \"kind\" = '") + k.table + "' AND \"row\" = " + row +
           ".rowid;";
}

struct Object {
    std::string name;
    std::string sql;
};

// Every object of the index, in creation order, with its exact definition.
//
// While writes are deferred (perf_search_state.deferring, set only inside
// the transaction of a pulled page), a written row is listed in
// perf_search_pending instead of being indexed.  A pending row's values
// never reached the index, so deleting or changing it must not remove
// them from the index (a contentless table needs the exact values it was
// given): a pending row that is deleted only leaves the list, one that is
// changed stays on it.
std::vector<Object> objects() {
    std::vector<Object> out;
    out.push_back({"perf_search_pending",
                   "CREATE TABLE \"perf_search_pending\" (\"kind\" TEXT NOT NULL, \"row\" INTEGER NOT NULL, "
                   "PRIMARY KEY (\"kind\", \"row\")) WITHOUT ROWID"});
    out.push_back({"perf_search_state",
                   "CREATE TABLE \"perf_search_state\" (\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 1), "
                   "\"deferring\" INTEGER NOT NULL DEFAULT 0)"});
    for (const auto& k : kinds()) {
        const std::string idx = k.index;
        out.push_back({idx, "CREATE VIRTUAL TABLE " + q(idx) + " USING fts5(" + names(k) +
                                ", content='', columnsize=0, tokenize='trigram')"});
        out.push_back(
            {idx + "_terms", "CREATE VIRTUAL TABLE " + q(idx + "_terms") + " USING fts5vocab(" + q(idx) + ", 'row')"});
        out.push_back({idx + "_insert", "CREATE TRIGGER " + q(idx + "_insert") + " AFTER INSERT ON " + q(k.table) +
                                            " BEGIN " + insert_row_when(k, "new", kNotDeferring) + " " +
                                            add_pending_when(k, "new", kDeferring) + " END"});
        out.push_back({idx + "_delete", "CREATE TRIGGER " + q(idx + "_delete") + " AFTER DELETE ON " + q(k.table) +
                                            " BEGIN " + delete_row_when(k, "old", pending_test(k, "old", false)) + " " +
                                            drop_pending(k, "old") + " END"});
        std::string changed;
        for (const char* c : k.columns) {
            if (!changed.empty()) changed += " OR ";
            changed += "old." + q(c) + " IS NOT new." + q(c);
        }
        const std::string indexed = pending_test(k, "old", false);
        out.push_back({idx + "_update", "CREATE TRIGGER " + q(idx + "_update") + " AFTER UPDATE OF " + names(k) +
                                            " ON " + q(k.table) + " WHEN " + changed + " BEGIN " +
                                            delete_row_when(k, "old", indexed) + " " +
                                            insert_row_when(k, "new", indexed + " AND " + kNotDeferring) + " " +
                                            add_pending_when(k, "new", kDeferring) + " END"});
    }
    return out;
}

Result<bool> up_to_date(db::Connection& conn, const std::vector<Object>& want) {
    auto st = conn.prepare("SELECT sql FROM sqlite_master WHERE name = ?1");
    if (!st) return st.error();
    for (const auto& o : want) {
        st->reset();
        TRY(st->bind_all({o.name}));
        auto row = st->step();
        if (!row) return row.error();
        if (!*row || st->text_at(0).value_or("") != o.sql) return false;
    }
    return true;
}

// Each order index made again when it is missing or differs; nothing is
// written when all are current.
Result<void> ensure_order_indexes(db::Connection& conn) {
    for (const auto& k : kinds()) {
        const std::vector<Object> want = {{k.order_index, order_index_sql(k)}};
        auto current = up_to_date(conn, want);
        if (!current) return current.error();
        if (*current) continue;
        TRY(conn.exec("DROP INDEX IF EXISTS " + q(k.order_index)));
        TRY(conn.exec(want.front().sql));
    }
    return success();
}

Result<void> drop_all(db::Connection& conn) {
    for (const auto& k : kinds()) {
        const std::string idx = k.index;
        for (const char* t : {"_insert", "_delete", "_update"}) TRY(conn.exec("DROP TRIGGER IF EXISTS " + q(idx + t)));
        TRY(conn.exec("DROP TABLE IF EXISTS " + q(idx + "_terms")));
        TRY(conn.exec("DROP TABLE IF EXISTS " + q(idx)));
    }
    TRY(conn.exec("DROP TABLE IF EXISTS \"perf_search_pending\""));
    TRY(conn.exec("DROP TABLE IF EXISTS \"perf_search_state\""));
    return success();
}

// The text index's tables and triggers, each made again (all of them,
// refilled) when any is missing or differs.
Result<void> ensure_text_index(db::Connection& conn) {
    const auto want = objects();
    auto current = up_to_date(conn, want);
    if (!current) return current.error();
    if (*current) {
        // Deferring is only ever set inside a pulled page's transaction; a
        // flag left set by any other hand is put right (no write when clear).
        auto r = conn.execute("UPDATE \"perf_search_state\" SET \"deferring\" = 0 WHERE \"deferring\" IS NOT 0");
        if (!r) return r.error();
        return success();
    }
    TRY(drop_all(conn));
    for (const auto& o : want) TRY(conn.exec(o.sql));
    TRY(conn.exec("INSERT INTO \"perf_search_state\" (\"id\", \"deferring\") VALUES (1, 0)"));
    for (const auto& k : kinds())
        TRY(conn.exec("INSERT INTO " + q(k.index) + " (rowid, " + names(k) + ") SELECT rowid, " + list(k, "", true) +
                      " FROM " + q(k.table)));
    return success();
}

}  // namespace

std::string instant_of(std::string_view column) {
    const std::string c(column);
    return "CASE WHEN upper(substr(" + c + ", 1, 3)) = 'NOW' THEN NULL ELSE julianday(" + c + ") END";
}

Result<void> ensure(db::Connection& conn) {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(ensure_text_index(conn));
    TRY(ensure_order_indexes(conn));
    return tx->commit();
}

Result<void> defer_writes(db::Connection& conn, bool on) {
    auto r = conn.execute(
        "INSERT INTO \"perf_search_state\" (\"id\", \"deferring\") VALUES (1, ?1) ON CONFLICT "
        "(\"id\") DO UPDATE SET \"deferring\" = excluded.\"deferring\"",
        {on});
    if (!r) return r.error();
    return success();
}

Result<int64_t> pending(db::Connection& conn) { return conn.query_int("SELECT COUNT(*) FROM \"perf_search_pending\""); }

Result<int64_t> catch_up(db::Connection& conn, int64_t batch) {
    if (batch < 1) batch = 1;
    int64_t done = 0;
    for (const auto& k : kinds()) {
        // The same rows for both statements: the first `batch` of the kind
        // in rowid order, inside one transaction.
        const std::string rows = std::string("SELECT \"row\" FROM \"perf_search_pending\" WHERE \"kind\" = '") +
                                 k.table + "' ORDER BY \"row\" LIMIT ?1";
        const std::string index = "INSERT INTO " + q(k.index) + " (rowid, " + names(k) + ") SELECT rowid, " +
                                  list(k, "", true) + " FROM " + q(k.table) + " WHERE rowid IN (" + rows + ")";
        const std::string forget = std::string("DELETE FROM \"perf_search_pending\" WHERE \"kind\" = '") + k.table +
                                   "' AND \"row\" IN (" + rows + ")";
        for (;;) {
            auto tx = db::Transaction::begin(conn);
            if (!tx) return tx.error();
            auto indexed = conn.execute(index, {batch});
            if (!indexed) return indexed.error();
            auto forgotten = conn.execute(forget, {batch});
            if (!forgotten) return forgotten.error();
            TRY(tx->commit());
            done += *forgotten;
            if (*forgotten < batch) break;
        }
    }
    return done;
}

void catch_up_or_log(db::Connection& conn, const char* area) {
    if (auto indexed = catch_up(conn); !indexed)
        applog::line(area, "search index catch-up failed: " + logtext::one_line(indexed.error().to_text()));
}

Result<void> drop(db::Connection& conn) {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(drop_all(conn));
    for (const auto& k : kinds()) TRY(conn.exec("DROP INDEX IF EXISTS " + q(k.order_index)));
    return tx->commit();
}

}  // namespace search_index
