/*
 * Reads a SQLite database's layout and contents into values that can be compared. rows_of runs one
 * query and renders each row as its columns joined by "|". snapshot_schema gathers, per table, its
 * columns and CREATE text, and per index its table, SQL, key terms and uniqueness. snapshot_rows
 * dumps every table in rowid order. schema_diff compares two layouts and returns sorted messages,
 * empty when they agree.
 */
#include "support/schema_snapshot.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <set>

namespace testsupport {

db::Connection TempDbFile::raw() const {
    // The result of open_file is dereferenced unchecked, so the file must open.
    auto c = db::Connection::open_file(path());
    return std::move(*c);
}

Result<std::shared_ptr<db::Database>> TempDbFile::open() const { return db::Database::open_at(path()); }

std::vector<std::string> rows_of(db::Connection& c, const std::string& sql) {
    std::vector<std::string> out;
    auto st = c.prepare(sql);
    // A failure to prepare or to step becomes the single "ERROR: ..." line of the result.
    if (!st) return {"ERROR: " + st.error().to_text()};
    for (;;) {
        auto r = st->step();
        if (!r) return {"ERROR: " + r.error().to_text()};
        if (!*r) break;
        std::string line;
        for (int i = 0; i < st->column_count(); ++i) {
            if (i) line += "|";
            // A null column prints as NULL, the same as the text "NULL".
            line += st->text_at(i).value_or("NULL");
        }
        out.push_back(line);
    }
    return out;
}

SchemaSnapshot snapshot_schema(db::Connection& c) {
    SchemaSnapshot s;
    // The program's own tables (perf_..., the text-search index and the
    // keep-in-touch list) are, like the perf_ indexes, not part of the layout.
    for (const auto& line : rows_of(c,
                                    "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                                    "'perf\\_%' ESCAPE '\\' ORDER BY name")) {
        // The escaped underscore makes LIKE match a literal "perf_" prefix only, so a table named
        // "perfx" is kept.
        auto& cols = s.tables[line];
        auto st = c.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid");
        (void)st->bind_all({line});
        while (*st->step())
            cols.push_back({st->text_at(0).value_or(""), st->text_at(1).value_or(""), st->text_at(3).value_or(""),
                            static_cast<int>(st->integer_at(2).value_or(0)),
                            static_cast<int>(st->integer_at(4).value_or(0))});
        auto sql = c.prepare("SELECT sql FROM sqlite_master WHERE type='table' AND name=?1");
        (void)sql->bind_all({line});
        (void)sql->step();
        // A table without stored SQL gets "".
        s.table_sql[line] = sql->text_at(0).value_or("");
    }
    auto st =
        c.prepare("SELECT name, tbl_name, sql FROM sqlite_master WHERE type='index' AND sql IS NOT NULL ORDER BY name");
    while (*st->step()) {
        IndexInfo ix;
        std::string name = st->text_at(0).value_or("");
        ix.table = st->text_at(1).value_or("");
        ix.sql = st->text_at(2).value_or("");
        auto info = c.prepare("SELECT name, \"desc\" FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno");
        (void)info->bind_all({name});
        while (*info->step()) {
            // An expression term has no column name, so it shows as "<expr>".
            std::string term = info->text_at(0).value_or("<expr>");
            if (info->integer_at(1).value_or(0)) term += " DESC";
            ix.terms.push_back(term);
        }
        auto uq = c.prepare("SELECT \"unique\" FROM pragma_index_list(?1) WHERE name = ?2");
        (void)uq->bind_all({ix.table, name});
        if (*uq->step()) ix.unique = uq->integer_at(0).value_or(0) != 0;
        s.indexes[name] = ix;
    }
    return s;
}

std::map<std::string, std::vector<std::string>> snapshot_rows(db::Connection& c) {
    std::map<std::string, std::vector<std::string>> out;
    // Unlike snapshot_schema, this dumps every table, perf_ ones included.
    for (const auto& t : rows_of(c, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"))
        out[t] = rows_of(c, "SELECT * FROM \"" + t + "\" ORDER BY rowid");
    return out;
}

namespace {
// The statement without its layout: every blank and line break removed.
std::string squeeze(const std::string& sql) {
    std::string out;
    // Carriage returns are kept, and blanks inside words are dropped too, so "a INT" and "aINT"
    // compare equal.
    for (char ch : sql)
        if (ch != ' ' && ch != '\n' && ch != '\t') out += ch;
    return out;
}
}  // namespace

std::vector<std::string> schema_diff(const SchemaSnapshot& want, const SchemaSnapshot& got) {
    std::vector<std::string> d;
    for (const auto& [t, cols] : want.tables) {
        auto it = got.tables.find(t);
        if (it == got.tables.end()) {
            d.push_back("table " + t + " missing");
            continue;
        }
        const auto& gcols = it->second;
        std::vector<std::string> wn, gn;
        for (const auto& c : cols) wn.push_back(c.name);
        for (const auto& c : gcols) gn.push_back(c.name);
        for (const auto& c : cols) {
            // Columns are matched by name, so a renamed column shows up as one missing and one
            // extra.
            auto g = std::find_if(gcols.begin(), gcols.end(), [&](const ColumnInfo& x) { return x.name == c.name; });
            if (g == gcols.end())
                d.push_back("column " + t + "." + c.name + " missing");
            else if (!(*g == c))
                d.push_back("declaration " + t + "." + c.name);
        }
        for (const auto& c : gcols)
            if (std::find(wn.begin(), wn.end(), c.name) == wn.end())
                d.push_back("column " + t + "." + c.name + " extra");
        // Order of the columns both have.
        std::vector<std::string> wc, gc;
        // Order is compared only over names both sides have: want a,b,c and got b,a,d give [a,b]
        // against [b,a], so "column order" is reported beside "c missing" and "d extra".
        for (const auto& n : wn)
            if (std::find(gn.begin(), gn.end(), n) != gn.end()) wc.push_back(n);
        for (const auto& n : gn)
            if (std::find(wn.begin(), wn.end(), n) != wn.end()) gc.push_back(n);
        if (wc != gc) d.push_back("column order " + t);
        if (squeeze(want.table_sql.at(t)) != squeeze(got.table_sql.at(t))) d.push_back("definition " + t);
    }
    for (const auto& [t, cols] : got.tables)
        if (!want.tables.count(t)) d.push_back("table " + t + " extra");
    for (const auto& [n, ix] : want.indexes) {
        auto it = got.indexes.find(n);
        // Each index compares on its SQL, table, key terms and uniqueness, and any mismatch yields
        // one "differs" line.
        if (it == got.indexes.end())
            d.push_back("index " + n + " missing");
        else if (it->second.sql != ix.sql || it->second.table != ix.table || it->second.terms != ix.terms ||
                 it->second.unique != ix.unique)
            d.push_back("index " + n + " differs");
    }
    for (const auto& [n, ix] : got.indexes)
        if (!want.indexes.count(n)) d.push_back("index " + n + " extra");
    // Sorting makes the result independent of the order of the checks and of the maps' iteration.
    std::sort(d.begin(), d.end());
    return d;
}

}  // namespace testsupport
