// "quick_parse": the quick-entry box's proposal for one line of text.
// Matches the text against the user's whole address book (kept prepared
// between calls while no contact changes), then parses under the Database
// lock.  Nothing is written.
//
// "contact_names" is optional: the page leaves it out.  A caller that
// passes an empty list says the user has no contacts, and no contact is
// matched; any other list means the whole address book (its texts are not
// used).
#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "quick/candidates.hpp"
#include "quick/quick.hpp"

namespace commands::quick {

Result<::quick::QuickItem> quick_parse(db::Database& database, const std::string& user_id, const std::string& text,
                                       const std::optional<std::vector<std::string>>& contact_names) {
    return under_lock(database, [&](db::Connection& conn) -> Result<::quick::QuickItem> {
        if (contact_names && contact_names->empty()) return ::quick::parse(text, {}, timeutil::now());
        return ::quick::parse_with(text, *::quick::address_book(conn, user_id), timeutil::now());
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
         std::optional<std::vector<std::string>> contact_names;
         if (!a.text("user_id", user_id) || !a.text("text", text) || !a.opt_text_list("contact_names", contact_names))
             return a.failure();
         return dispatch::reply(quick_parse(app.db(), user_id, text, contact_names));
     }},
};
}  // namespace

}  // namespace commands::quick
