// The contacts a quick entry may name: the user's 50 most recently created
// live contacts.  The caller holds the Database lock.
#pragma once

#include <string>
#include <vector>

#include "quick/quick.hpp"
#include "storage/db.hpp"

namespace quick {

// The candidates, or none when they cannot be read: a quick entry without
// contacts is still a proposal.
std::vector<Candidate> load_candidates(db::Connection& conn, const std::string& user_id);

}  // namespace quick
