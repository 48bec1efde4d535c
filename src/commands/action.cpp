// The action commands; each holds the Database lock for its whole run.
#include "business/action.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "storage/inputs.hpp"

namespace commands::action {

Result<std::vector<models::Action>> list_actions(db::Database& database, const std::string& user_id,
                                                 const std::optional<std::string>& status,
                                                 const std::optional<std::string>& contact_id,
                                                 const std::optional<std::string>& project_id,
                                                 const std::optional<std::string>& archived,
                                                 std::optional<int64_t> limit) {
    return under_lock(database, business::action::list, user_id, status, contact_id, project_id, archived, limit);
}

Result<models::Action> get_action(db::Database& database, const std::string& id) {
    return under_lock(database, business::action::get, id);
}

Result<models::Action> create_action(db::Database& database, const models::CreateActionInput& input) {
    return under_lock(database, business::action::create, input);
}

Result<models::Action> update_action(db::Database& database, const models::UpdateActionInput& input) {
    return under_lock(database, business::action::update, input);
}

Result<void> delete_action(db::Database& database, const std::string& id) {
    auto changed = under_lock(database, business::action::remove, id);
    if (!changed) return changed.error();
    return success();
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

const dispatch::Registrar rows{
    {"list_actions", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id;
         std::optional<std::string> status, contact_id, project_id, archived;
         std::optional<int64_t> limit;
         if (!a.text("user_id", user_id) || !a.opt_text("status", status) || !a.opt_text("contact_id", contact_id) ||
             !a.opt_text("project_id", project_id) || !a.opt_text("archived", archived) || !a.opt_int("limit", limit))
             return a.failure();
         return dispatch::reply(list_actions(app.db(), user_id, status, contact_id, project_id, archived, limit));
     }},
    {"get_action", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string id;
         if (!a.text("id", id)) return a.failure();
         return dispatch::reply(get_action(app.db(), id));
     }},
    {"create_action", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::CreateActionInput input;
         if (!a.input("input", input)) return a.failure();
         return dispatch::reply(create_action(app.db(), input));
     }},
    {"update_action", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::UpdateActionInput input;
         if (!a.input("input", input)) return a.failure();
         return dispatch::reply(update_action(app.db(), input));
     }},
    {"delete_action", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string id;
         if (!a.text("id", id)) return a.failure();
         return dispatch::reply(delete_action(app.db(), id));
     }},
};
}  // namespace

}  // namespace commands::action
