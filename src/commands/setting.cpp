// "list_settings", "upsert_setting", "delete_setting": each holds the
// Database lock for its whole run.
#include "business/setting.hpp"
#include "commands/dispatch.hpp"

namespace commands::setting {

namespace {
using dispatch::locked;

const dispatch::Registrar kRows{
    locked("list_settings", business::setting::list, "user_id"),
    locked("upsert_setting", business::setting::upsert, "user_id", "key", "value"),
    locked("delete_setting", business::setting::remove, "user_id", "key"),
};
}  // namespace

}  // namespace commands::setting
