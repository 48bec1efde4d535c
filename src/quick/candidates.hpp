// The contacts a quick entry may name: all of the user's live contacts,
// the most recently created first.  The caller holds the Database lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quick/index.hpp"
#include "quick/quick.hpp"
#include "storage/db.hpp"

namespace quick {

// The candidates, or the rows read so far when reading fails part-way
// (none when it fails at once): a quick entry without contacts is still a
// proposal.
std::vector<Candidate> load_candidates(db::Connection& conn, const std::string& user_id);

// The candidates prepared for matching.  Built once and kept while no
// contact row changes (Connection::change_mark), so lines typed one after
// another read the address book once.
std::shared_ptr<const ContactIndex> address_book(db::Connection& conn, const std::string& user_id);

}  // namespace quick
