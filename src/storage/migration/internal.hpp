// Pieces shared by the start-up migration files: the DDL texts, the schema
// probes and the table-replacement helper.  Internal to migration_*.cpp;
// same threading contract as migration.hpp (the one connection, before it
// is shared).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "storage/db.hpp"

namespace migration::schema {
extern const char* const kBaseTables;
extern const char* const kNoteEntityTable;
extern const char* const kNoteEntityIndexes;
extern const char* const kIndexes;
extern const char* const kAccountTables;
extern const char* const kAccountIndexes;
extern const char* const kArchivedIndexes;
extern const char* const kDeletedIndexes;
extern const char* const kSyncStateTable;
extern const char* const kSyncSentRowTable;
extern const char* const kEventParticipant;
extern const char* const kInteractionSourceRefIndex;
extern const char* const kInteractionWide;
extern const char* const kInteractionIndexes;
}  // namespace migration::schema

namespace migration::detail {

// Every statement of the migrations goes through these, so a test can make
// a chosen statement fail (see migration::testing).
Result<void> exec(db::Connection& c, std::string_view sql);
Result<int64_t> execute(db::Connection& c, std::string_view sql, std::initializer_list<db::Value> params = {});
Result<db::Statement> prepare(db::Connection& c, std::string_view sql);
// The first column of the first row as an integer.
Result<int64_t> count(db::Connection& c, std::string_view sql, std::initializer_list<db::Value> params = {});

Result<bool> has_column(db::Connection& c, std::string_view table, std::string_view column);
Result<bool> has_table(db::Connection& c, std::string_view table);
Result<bool> has_index(db::Connection& c, std::string_view index);
// The stored CREATE statement of a table; empty when there is none or the read fails.
std::string table_sql(db::Connection& c, std::string_view table);
// The table's column names in their order (empty when the table is missing).
Result<std::vector<std::string>> columns_of(db::Connection& c, std::string_view table);

// `"name"`: the name between double quotes, as the DDL writes names.
std::string quote(std::string_view name);

// Runs `work` with foreign keys off inside one transaction: commits when it
// succeeds, rolls back when it fails; foreign-key enforcement is restored
// to what it was either way.
template <class F>
Result<void> in_replacement_transaction(db::Connection& c, F&& work);
Result<void> begin_replacement(db::Connection& c, bool* fk_was_on);
Result<void> end_replacement(db::Connection& c, bool fk_was_on, Result<void> outcome);

template <class F>
Result<void> in_replacement_transaction(db::Connection& c, F&& work) {
    bool fk = true;
    TRY(begin_replacement(c, &fk));
    Result<void> r = work();
    return end_replacement(c, fk, std::move(r));
}

// One column of a replacement table: its name, declaration and the
// expression that fills it from the old table (empty: default or NULL).
struct NewColumn {
    std::string name;
    std::string decl;
    std::string expr;
};

// Replaces `table` by a new definition, copying its rows through the
// columns' expressions: create "{table}__new", copy, drop the old table,
// rename.  The caller holds the replacement transaction.
Result<void> replace_table(db::Connection& c, std::string_view table, const std::vector<NewColumn>& cols,
                           std::string_view table_constraint);

// Rebuilds Contact, Event, Project and Action when they still carry a
// "notes" or "description" column, each in one transaction: whether any
// table was rebuilt.
Result<bool> drop_vestigial_notes(db::Connection& c);

}  // namespace migration::detail
