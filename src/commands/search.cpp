// "search" and "search_counts": each holds the Database lock for all six
// queries, so the lists (or their counts) come from one state of the database.
#include "business/search.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"

namespace commands::search {

Result<models::SearchResults> search(db::Database& database, const std::string& user_id, const std::string& query,
                                     std::optional<int64_t> limit, std::optional<bool> include_archived) {
    return under_lock(database, business::search::search, user_id, query, limit, include_archived.value_or(true));
}

Result<business::search::SearchCounts> search_counts(db::Database& database, const std::string& user_id,
                                                     const std::string& query, std::optional<bool> include_archived) {
    return under_lock(database, business::search::count, user_id, query, include_archived.value_or(true));
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"search", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, query;
         std::optional<int64_t> limit;
         std::optional<bool> include_archived;
         if (!a.text("user_id", user_id) || !a.text("query", query) || !a.opt_int("limit", limit) ||
             !a.opt_bool("include_archived", include_archived))
             return a.failure();
         return dispatch::reply(search(app.db(), user_id, query, limit, include_archived));
     }},
    {"search_counts", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, query;
         std::optional<bool> include_archived;
         if (!a.text("user_id", user_id) || !a.text("query", query) ||
             !a.opt_bool("include_archived", include_archived))
             return a.failure();
         return dispatch::reply(search_counts(app.db(), user_id, query, include_archived));
     }},
};
}  // namespace

}  // namespace commands::search
