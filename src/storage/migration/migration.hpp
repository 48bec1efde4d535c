// Start-up schema migrations: brings dev.db up to the current schema at
// every start and seeds the local user and the default tags.
//
// There is no schema version number: each step inspects the live schema
// (pragma_table_info, sqlite_master) or the data and acts only when its
// condition holds, so a second run on an up-to-date file changes nothing
// but the every-start data fix-ups.  Older layouts (camelCase columns,
// vestigial notes/description columns, renamed columns, narrow CHECKs) are
// carried forward without losing rows: every table replacement runs in one
// transaction that is rolled back when any statement fails, and leftovers
// of an interrupted earlier start are merged back.
//
// Threading: runs on the main connection before it is shared (no lock).
// Replacements switch foreign-key enforcement off for their transaction and
// restore it afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/db.hpp"

namespace migration {

// The id of the local user row that owns every local row.
inline constexpr std::string_view kLocalUserId = "local-default";

// All steps in order; the first failing step's SQLite error.
Result<void> run(db::Connection& conn);

// The camelCase layout (Contact has "ownerId") converted to snake_case
// columns, seventeen tables in one transaction.  Returns at once on any
// other file.
Result<void> migrate_legacy_columns(db::Connection& conn);

// The User row "local-default", inserted when missing.
Result<void> seed_default_user(db::Connection& conn);
// The four default tags, inserted when "local-default" has no Tag row.
Result<void> seed_default_tags(db::Connection& conn);

namespace testing {
// Makes every migration statement whose text contains `fragment` fail with
// "injected failure" until cleared with an empty fragment.  For tests of
// interrupted starts only.
void fail_statements_containing(std::string fragment);
}  // namespace testing

}  // namespace migration
