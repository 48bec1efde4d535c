// The text-search index: one SQLite FTS5 table with the trigram tokenizer
// per searched kind (contacts, interactions, events, actions, projects,
// notes), over the same columns the search's LIKE conditions read.  It only
// narrows the candidates of a search; the LIKE conditions still decide.
//
// The tables are contentless and keyed by the searched table's rowid; every
// indexed value carries two U+0001 characters at its end, so that every
// character of a value starts a trigram and queries of one or two
// characters can be answered from the terms that start with them.
// Triggers on INSERT, DELETE and UPDATE of the searched columns keep them in
// step on every write path (commands, sync, import, migration).  All names
// start with "perf_search_": they never clash with the schema's tables and
// are not part of the synchronised data.
//
// Lock contract: takes the connection it is given; the caller holds the
// Database lock (or owns the connection, as the migration does).
#pragma once

#include "storage/db.hpp"

namespace search_index {

// Creates the index tables, their term tables and triggers, and fills them
// from the existing rows, when any of them is missing or differs from the
// current definition (a fresh file, a file of an older program, a table the
// migration rebuilt, which drops its triggers).  Otherwise does nothing.
// Runs in one transaction (a savepoint when one is open).
Result<void> ensure(db::Connection& conn);

// Drops every index object; the next ensure() builds them again.
Result<void> drop(db::Connection& conn);

}  // namespace search_index
