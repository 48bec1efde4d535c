// "list_settings", "upsert_setting", "delete_setting": each holds the
// Database lock for its whole run.
#include "business/setting.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"

namespace commands::setting {

Result<std::vector<models::Setting>> list_settings(db::Database& database, const std::string& user_id) {
    return under_lock(database, business::setting::list, user_id);
}

Result<models::Setting> upsert_setting(db::Database& database, const std::string& user_id, const std::string& key,
                                       const std::string& value) {
    return under_lock(database, business::setting::upsert, user_id, key, value);
}

Result<void> delete_setting(db::Database& database, const std::string& user_id, const std::string& key) {
    return under_lock(database, business::setting::remove, user_id, key);
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"list_settings", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id;
         if (!a.text("user_id", user_id)) return a.failure();
         return dispatch::reply(list_settings(app.db(), user_id));
     }},
    {"upsert_setting", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, key, value;
         if (!a.text("user_id", user_id) || !a.text("key", key) || !a.text("value", value)) return a.failure();
         return dispatch::reply(upsert_setting(app.db(), user_id, key, value));
     }},
    {"delete_setting", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, key;
         if (!a.text("user_id", user_id) || !a.text("key", key)) return a.failure();
         return dispatch::reply(delete_setting(app.db(), user_id, key));
     }},
};
}  // namespace

}  // namespace commands::setting
