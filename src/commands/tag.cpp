// "list_tags", "create_tag", "update_tag", "delete_tag": each holds the
// Database lock for its whole run.
#include "business/tag.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "storage/inputs.hpp"

namespace commands::tag {

Result<std::vector<models::Tag>> list_tags(db::Database& database, const std::string& user_id) {
    return under_lock(database, business::tag::list, user_id);
}

Result<models::Tag> create_tag(db::Database& database, const models::CreateTagInput& input) {
    return under_lock(database, business::tag::create, input);
}

Result<models::Tag> update_tag(db::Database& database, const models::UpdateTagInput& input) {
    return under_lock(database, business::tag::update, input);
}

Result<void> delete_tag(db::Database& database, const std::string& id) {
    return under_lock(database, business::tag::remove, id);
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"list_tags", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id;
         if (!a.text("user_id", user_id)) return a.failure();
         return dispatch::reply(list_tags(app.db(), user_id));
     }},
    {"create_tag", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::CreateTagInput input;
         if (!a.input("input", input)) return a.failure();
         return dispatch::reply(create_tag(app.db(), input));
     }},
    {"update_tag", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::UpdateTagInput input;
         if (!a.input("input", input)) return a.failure();
         return dispatch::reply(update_tag(app.db(), input));
     }},
    {"delete_tag", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string id;
         if (!a.text("id", id)) return a.failure();
         return dispatch::reply(delete_tag(app.db(), id));
     }},
};
}  // namespace

}  // namespace commands::tag
