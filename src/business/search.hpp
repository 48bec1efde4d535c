// Text search over six kinds of the user's rows (contacts, interactions,
// events, actions, projects, notes): a LIKE substring match per kind, each
// with its own columns, filters and order and the same row limit.  The
// query goes to SQLite as a bound pattern "%query%" (its own % and _ act as
// wildcards); nothing is spliced into the statements.
//
// Operations take the shared connection; the caller holds the Database lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "storage/db.hpp"
#include "storage/models.hpp"
#include "util/json.hpp"

namespace business::search {

// Default number of rows per kind.
inline constexpr int64_t kDefaultLimit = 20;

// Contacts come without tags, notes with the first 200 characters of their
// body.  include_archived false leaves out archived events, actions,
// projects and notes.  A failing statement fails the whole search.
Result<models::SearchResults> search(db::Connection& conn, const std::string& user_id, const std::string& query,
                                     std::optional<int64_t> limit, bool include_archived);

// How many rows of each kind match a query: what a search without a limit
// would return, so a page showing the first rows can say how many there are.
struct SearchCounts {
    int64_t contacts = 0;
    int64_t interactions = 0;
    int64_t events = 0;
    int64_t actions = 0;
    int64_t projects = 0;
    int64_t notes = 0;
};

void to_json(jsonutil::OJson& j, const SearchCounts& c);

// The same rows as `search` with no limit, counted.
Result<SearchCounts> count(db::Connection& conn, const std::string& user_id, const std::string& query,
                           bool include_archived);

}  // namespace business::search
