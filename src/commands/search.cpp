// "search" and "search_counts": each holds the Database lock for all six
// queries, so the lists (or their counts) come from one state of the
// database.  Archived rows are included unless the page says otherwise.
#include "business/search.hpp"
#include "commands/dispatch.hpp"

namespace commands::search {

namespace {
using dispatch::locked;

const dispatch::Registrar kRows{
    locked(
        "search",
        [](db::Connection& conn, const std::string& user_id, const std::string& query, std::optional<int64_t> limit,
           std::optional<bool> include_archived) {
            return business::search::search(conn, user_id, query, limit, include_archived.value_or(true));
        },
        "user_id", "query", "limit", "include_archived"),
    locked(
        "search_counts",
        [](db::Connection& conn, const std::string& user_id, const std::string& query,
           std::optional<bool> include_archived) {
            return business::search::count(conn, user_id, query, include_archived.value_or(true));
        },
        "user_id", "query", "include_archived"),
};
}  // namespace

}  // namespace commands::search
