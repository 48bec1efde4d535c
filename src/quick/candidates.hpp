// The contacts a quick entry may name: all of the user's live contacts,
// the most recently created first.  The caller holds the Database lock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quick/index.hpp"
#include "quick/quick.hpp"
#include "storage/db.hpp"

namespace quick {

// The candidates, or the rows read so far when reading fails part-way
// (none when it fails at once): a quick entry without contacts is still a
// proposal.
std::vector<Candidate> load_candidates(db::Connection& conn, const std::string& user_id);

// The candidates prepared for matching.  Built once and then kept up to
// date: the contact rows the connection wrote since are read again one by
// one (Connection::rows_written_since); a commit by another connection,
// more writes than the connection's write log keeps, or another user, reads
// the whole book again.  The caller holds the Database lock for as long as
// it uses the book (the kept book changes in place).
std::shared_ptr<const ContactIndex> address_book(db::Connection& conn, const std::string& user_id);

// At start, under the Database lock (which it holds only to mark where the
// contact rows stand): the work that reads the address book of the user
// with the most contacts on a connection of its own (the database file at
// `db_path`) and keeps it for the first proposal, to be run off the main
// path; empty when the rows cannot be marked.  A proposal asked while it
// runs waits for it.
std::function<void()> prepare_address_book(db::Connection& conn, const std::string& db_path);

// Whether the book read at start is still being read.
bool book_read_at_start_pending();

// The book of only the contacts that could be named in `text`, read for it
// alone (the caller holds the Database lock): it proposes for `text` exactly
// what address_book(conn, user_id) would, and costs a few index look-ups
// where the whole book costs a read of every contact.  For a line asked
// while the book read at start is not ready yet.  None when the line could
// name a contact whose name is not well-formed, or the contacts cannot be
// read: then only the whole book tells.
std::unique_ptr<const ContactIndex> book_for_line(db::Connection& conn, const std::string& user_id,
                                                  std::string_view text);

// Returns once the book read at start (if one is being read) is kept.  Any
// thread, holding no lock: a proposal waits here before it takes the
// Database lock, so that the other commands go on meanwhile.
void await_book_read_at_start();

}  // namespace quick
