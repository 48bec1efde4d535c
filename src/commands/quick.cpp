// "quick_parse": the quick-entry box's proposal for one line of text.
// Loads the user's candidate contacts (only when the page says it has
// contact names at all), then parses under the Database lock.  Nothing is
// written.
#include "quick/quick.hpp"

#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "storage/db.hpp"

namespace commands::quick {

namespace {

// The 50 most recently created live contacts of the user: the candidates a
// quick entry may name.  One row more is read so that a row without an id
// does not shorten the list.
constexpr const char* kCandidatesSql =
    "SELECT id, nickname, name, phone FROM Contact WHERE user_id = ?1 AND deleted_at IS NULL "
    "ORDER BY created_at DESC, id ASC LIMIT 51";
constexpr std::size_t kMaxCandidates = 50;

// The candidates, or none when they cannot be read: a quick entry without
// contacts is still a proposal.
std::vector<::quick::Candidate> load_candidates(db::Connection& conn, const std::string& user_id) {
    std::vector<::quick::Candidate> out;
    auto st = conn.prepare(kCandidatesSql);
    if (!st || !st->bind(1, user_id)) return {};
    for (;;) {
        auto more = st->step();
        if (!more) break;  // a failure part-way keeps the rows read so far
        if (!*more) break;
        auto id = st->opt_text("id");
        auto nickname = st->opt_text("nickname");
        auto name = st->opt_text("name");
        auto phone = st->opt_text("phone");
        if (!id || !*id || !nickname || !name || !phone) continue;  // unreadable row
        out.push_back({**id, nickname->value_or(""), *name, *phone});
        if (out.size() == kMaxCandidates) break;
    }
    return out;
}

}  // namespace

Result<::quick::QuickItem> quick_parse(db::Database& database, const std::string& user_id, const std::string& text,
                                       const std::vector<std::string>& contact_names) {
    auto locked = database.lock();
    std::vector<::quick::Candidate> candidates;
    if (!contact_names.empty()) candidates = load_candidates(locked.conn(), user_id);
    return ::quick::parse(text, candidates, timeutil::now());
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

const dispatch::Registrar rows{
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
