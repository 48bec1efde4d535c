#include "storage/search_index.hpp"

#include <array>
#include <string>
#include <vector>

namespace search_index {

namespace {

// A searched kind: its table, its index table and the searched columns.
struct KindDef {
    const char* table;
    const char* index;
    std::vector<const char*> columns;
};

const std::array<KindDef, 6>& kinds() {
    static const std::array<KindDef, 6> k = {{
        {"Contact", "perf_search_contact", {"nickname", "name", "company", "email", "phone"}},
        {"Interaction", "perf_search_interaction", {"summary"}},
        {"Event", "perf_search_event", {"title", "location"}},
        {"Action", "perf_search_action", {"title", "category"}},
        {"Project", "perf_search_project", {"title"}},
        {"Note", "perf_search_note", {"title", "body"}},
    }};
    return k;
}

std::string q(const std::string& name) { return "\"" + name + "\""; }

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

std::string insert_row(const KindDef& k, const char* row) {
    return "INSERT INTO " + q(k.index) + " (rowid, " + names(k) + ") VALUES (" + row + ".rowid, " +
           list(k, (std::string(row) + ".").c_str(), true) + ");";
}

std::string delete_row(const KindDef& k, const char* row) {
    return "INSERT INTO " + q(k.index) + " (" + q(k.index) + ", rowid, " + names(k) + ") VALUES ('delete', " + row +
           ".rowid, " + list(k, (std::string(row) + ".").c_str(), true) + ");";
}

struct Object {
    std::string name;
    std::string sql;
};

// Every object of the index, in creation order, with its exact definition.
std::vector<Object> objects() {
    std::vector<Object> out;
    for (const auto& k : kinds()) {
        const std::string idx = k.index;
        out.push_back({idx, "CREATE VIRTUAL TABLE " + q(idx) + " USING fts5(" + names(k) +
                                ", content='', columnsize=0, tokenize='trigram')"});
        out.push_back(
            {idx + "_terms", "CREATE VIRTUAL TABLE " + q(idx + "_terms") + " USING fts5vocab(" + q(idx) + ", 'row')"});
        out.push_back({idx + "_insert", "CREATE TRIGGER " + q(idx + "_insert") + " AFTER INSERT ON " + q(k.table) +
                                            " BEGIN " + insert_row(k, "new") + " END"});
        out.push_back({idx + "_delete", "CREATE TRIGGER " + q(idx + "_delete") + " AFTER DELETE ON " + q(k.table) +
                                            " BEGIN " + delete_row(k, "old") + " END"});
        std::string changed;
        for (const char* c : k.columns) {
            if (!changed.empty()) changed += " OR ";
            changed += "old." + q(c) + " IS NOT new." + q(c);
        }
        out.push_back({idx + "_update", "CREATE TRIGGER " + q(idx + "_update") + " AFTER UPDATE OF " + names(k) +
                                            " ON " + q(k.table) + " WHEN " + changed + " BEGIN " +
                                            delete_row(k, "old") + " " + insert_row(k, "new") + " END"});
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

Result<void> drop_all(db::Connection& conn) {
    for (const auto& k : kinds()) {
        const std::string idx = k.index;
        for (const char* t : {"_insert", "_delete", "_update"}) TRY(conn.exec("DROP TRIGGER IF EXISTS " + q(idx + t)));
        TRY(conn.exec("DROP TABLE IF EXISTS " + q(idx + "_terms")));
        TRY(conn.exec("DROP TABLE IF EXISTS " + q(idx)));
    }
    return success();
}

}  // namespace

Result<void> ensure(db::Connection& conn) {
    const auto want = objects();
    auto current = up_to_date(conn, want);
    if (!current) return current.error();
    if (*current) return success();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(drop_all(conn));
    for (const auto& o : want) TRY(conn.exec(o.sql));
    for (const auto& k : kinds())
        TRY(conn.exec("INSERT INTO " + q(k.index) + " (rowid, " + names(k) + ") SELECT rowid, " + list(k, "", true) +
                      " FROM " + q(k.table)));
    return tx->commit();
}

Result<void> drop(db::Connection& conn) {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(drop_all(conn));
    return tx->commit();
}

}  // namespace search_index
