// "quick_parse": the quick-entry box's proposal for one line of text.
// Loads the user's candidate contacts (only when the page says it has
// contact names at all), then parses under the Database lock.  Nothing is
// written.
#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "quick/candidates.hpp"
#include "quick/quick.hpp"

namespace commands::quick {

Result<::quick::QuickItem> quick_parse(db::Database& database, const std::string& user_id, const std::string& text,
                                       const std::vector<std::string>& contact_names) {
    return under_lock(database, [&](db::Connection& conn) -> Result<::quick::QuickItem> {
        std::vector<::quick::Candidate> candidates;
        if (!contact_names.empty()) candidates = ::quick::load_candidates(conn, user_id);
        return ::quick::parse(text, candidates, timeutil::now());
    });
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"quick_parse", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, text;
         std::vector<std::string> contact_names;
         if (!a.text("user_id", user_id) || !a.text("text", text) || !a.text_list("contact_names", contact_names))
             return a.failure();
         return dispatch::reply(quick_parse(app.db(), user_id, text, contact_names));
     }},
};
}  // namespace

}  // namespace commands::quick
