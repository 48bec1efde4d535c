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
// A pull writes thousands of rows at once: inside its own transactions it
// defers the index (defer_writes), and the rows it writes are listed in
// perf_search_pending(kind, row) instead, kind being the searched table's
// name.  The search reads a kind's pending rows as candidates beside the
// index's, so its answers stay exact; catch_up() indexes them afterwards
// in short transactions.  The flag lives in the one-row table
// perf_search_state(id, deferring) of the main schema (triggers cannot
// read temporary tables), and is set and cleared inside the same
// transaction, so no other connection ever sees it set.
//
// Beside the text index, one order index per searched table (names
// "perf_search_order_…") holds the table's rows in the order the search
// lists them, by the instant each row's time names (instant_of), so that a
// search most rows match walks that order and stops at its limit instead
// of sorting every match.
//
// Lock contract: takes the connection it is given; the caller holds the
// Database lock (or owns the connection, as the migration does).
#pragma once

#include <string>
#include <string_view>

#include "storage/db.hpp"

namespace search_index {

// The instant a stored time names, as an SQL expression over `column`: its
// Julian day number, or NULL when the text names no instant.  The text
// "now" (in any case) names none here: it would name the moment of reading,
// which an index cannot hold (SQLite refuses to write such a row).  The
// order indexes hold this expression over the unqualified column, and a
// statement's ORDER BY must spell it the same way (qualified or not) to
// walk them.
std::string instant_of(std::string_view column);

// Creates the index tables, their term tables and triggers, and fills them
// from the existing rows, when any of them is missing or differs from the
// current definition (a fresh file, a file of an older program, a table the
// migration rebuilt, which drops its triggers).  Otherwise does nothing.
// Runs in one transaction (a savepoint when one is open).  A rebuild
// leaves no row pending.  The order indexes are made likewise, each on
// its own when it is missing or differs.
Result<void> ensure(db::Connection& conn);

// Sets or clears the deferring of index writes.  Call it only inside an
// open transaction, and clear it before that transaction commits.
Result<void> defer_writes(db::Connection& conn, bool on);

// Indexes the pending rows, at most `batch` rows of a kind per
// transaction, removing them from the pending list in the same
// transaction.  Returns the number of rows it indexed.
Result<int64_t> catch_up(db::Connection& conn, int64_t batch = 500);

// catch_up() for the start-up and the sync pass: a failure is logged under
// `area` and goes no further, since search stays exact without it and the
// rows stay listed for the next pass or the next start.
void catch_up_or_log(db::Connection& conn, const char* area);

// The number of pending rows.
Result<int64_t> pending(db::Connection& conn);

// Drops every index object (the order indexes too); the next ensure()
// builds them again.
Result<void> drop(db::Connection& conn);

}  // namespace search_index
