// Test helpers for the database schema: a file-backed database in a temp
// folder opened through the real start-up path, snapshots of the schema
// (tables with their column layout, named indexes) and of all rows, and a
// readable difference between two snapshots.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/db.hpp"
#include "support/temp_home.hpp"

namespace testsupport {

// A temporary folder holding one database file; removed afterwards.
class TempDbFile {
public:
    std::string path() const { return (dir_.path() / "dev.db").string(); }
    // A plain connection with no migration run (for building old layouts).
    db::Connection raw() const;
    // Opens the file as the program does (pragmas, then migration::run).
    Result<std::shared_ptr<db::Database>> open() const;

private:
    TempDir dir_{"db"};
};

struct ColumnInfo {
    std::string name, type, dflt;
    int notnull = 0, pk = 0;
    bool operator==(const ColumnInfo& o) const {
        return name == o.name && type == o.type && dflt == o.dflt && notnull == o.notnull && pk == o.pk;
    }
};

struct IndexInfo {
    std::string table, sql;
    bool unique = false;
    std::vector<std::string> terms;  // column name, "<expr>" for an expression; " DESC" appended
};

struct SchemaSnapshot {
    std::map<std::string, std::vector<ColumnInfo>> tables;
    std::map<std::string, std::string> table_sql;
    std::map<std::string, IndexInfo> indexes;  // named indexes only (no autoindexes)
};

SchemaSnapshot snapshot_schema(db::Connection& c);
// Every row of every table as text lines, table by table, in rowid order.
std::map<std::string, std::vector<std::string>> snapshot_rows(db::Connection& c);
// Differences of `got` from `want` as short lines:
// "table T missing" / "table T extra" / "column T.c missing" / "column T.c extra" /
// "column order T" / "declaration T.c" /
// "definition T" (the CREATE TABLE text, blanks aside) / "index I missing" / "index I extra" / "index I differs".
std::vector<std::string> schema_diff(const SchemaSnapshot& want, const SchemaSnapshot& got);

// Rows of a query as text lines ("a|b|NULL").
std::vector<std::string> rows_of(db::Connection& c, const std::string& sql);

}  // namespace testsupport
