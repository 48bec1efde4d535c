// The six media commands: "upload_avatar", "get_avatar", "delete_avatar",
// "get_media_data_url", "list_media_by_owner", "delete_media".
#include "business/media.hpp"
#include "commands/dispatch.hpp"

namespace commands::media {

using namespace business::media;

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"upload_avatar", Runs::task,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, contact_id, url;
         if (!a.text("user_id", user_id) || !a.text("contact_id", contact_id) || !a.text("data_url", url))
             return a.failure();
         return dispatch::reply(upload_avatar(app.db(), user_id, contact_id, url));
     }},
    {"get_avatar", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, contact_id;
         if (!a.text("user_id", user_id) || !a.text("contact_id", contact_id)) return a.failure();
         return dispatch::reply(get_avatar(app.db(), user_id, contact_id));
     }},
    {"delete_avatar", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, contact_id;
         if (!a.text("user_id", user_id) || !a.text("contact_id", contact_id)) return a.failure();
         return dispatch::reply(delete_avatar(app.db(), user_id, contact_id));
     }},
    {"get_media_data_url", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string id;
         if (!a.text("media_id", id)) return a.failure();
         return dispatch::reply(get_media_data_url(app.db(), id));
     }},
    {"list_media_by_owner", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, kind, owner_type, owner_id;
         if (!a.text("user_id", user_id) || !a.text("kind", kind) || !a.text("owner_type", owner_type) ||
             !a.text("owner_id", owner_id))
             return a.failure();
         return dispatch::reply(list_media_by_owner(app.db(), user_id, kind, owner_type, owner_id));
     }},
    {"delete_media", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string id;
         if (!a.text("media_id", id)) return a.failure();
         return dispatch::reply(delete_media(app.db(), id));
     }},
};
}  // namespace

}  // namespace commands::media
