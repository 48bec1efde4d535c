// "list_interactions", "get_interaction", "create_interaction",
// "update_interaction", "delete_interaction": lock the Database for the
// whole call, run the interaction operation, hand back its result.
#include "business/interaction.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "storage/inputs.hpp"

namespace commands::interaction {

Result<std::vector<models::Interaction>> list_interactions(db::Database& database, const std::string& user_id,
                                                           const std::optional<std::string>& contact_id,
                                                           const std::optional<std::string>& action_id,
                                                           const std::optional<std::string>& event_id,
                                                           std::optional<int64_t> limit) {
    return under_lock(database, business::interaction::list, user_id, contact_id, action_id, event_id, limit);
}

Result<models::Interaction> get_interaction(db::Database& database, const std::string& id) {
    return under_lock(database, business::interaction::get, id);
}

Result<models::Interaction> create_interaction(db::Database& database, const models::CreateInteractionInput& in) {
    return under_lock(database, business::interaction::create, in);
}

Result<models::Interaction> update_interaction(db::Database& database, const models::UpdateInteractionInput& in) {
    return under_lock(database, business::interaction::update, in);
}

Result<void> delete_interaction(db::Database& database, const std::string& id) {
    return under_lock(database, business::interaction::remove, id);
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::reply;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"list_interactions", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id;
         std::optional<std::string> contact_id, action_id, event_id;
         std::optional<int64_t> limit;
         if (!a.text("user_id", user_id) || !a.opt_text("contact_id", contact_id) ||
             !a.opt_text("action_id", action_id) || !a.opt_text("event_id", event_id) || !a.opt_int("limit", limit))
             return a.failure();
         return reply(list_interactions(app.db(), user_id, contact_id, action_id, event_id, limit));
     }},
    {"get_interaction", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string id;
         if (!a.text("id", id)) return a.failure();
         return reply(get_interaction(app.db(), id));
     }},
    {"create_interaction", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::CreateInteractionInput input;
         if (!a.input("input", input)) return a.failure();
         return reply(create_interaction(app.db(), input));
     }},
    {"update_interaction", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::UpdateInteractionInput input;
         if (!a.input("input", input)) return a.failure();
         return reply(update_interaction(app.db(), input));
     }},
    {"delete_interaction", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string id;
         if (!a.text("id", id)) return a.failure();
         return reply(delete_interaction(app.db(), id));
     }},
};
}  // namespace

}  // namespace commands::interaction
