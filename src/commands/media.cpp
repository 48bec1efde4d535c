// The six media commands: "upload_avatar", "get_avatar", "delete_avatar",
// "get_media_data_url", "list_media_by_owner", "delete_media".  Each
// operation takes the Database lock itself for its database work.
#include "business/media.hpp"
#include "commands/dispatch.hpp"

namespace commands::media {

namespace {
using dispatch::call;
using namespace business::media;

const dispatch::Registrar kRows{
    dispatch::task("upload_avatar", upload_avatar, "user_id", "contact_id", "data_url"),
    call("get_avatar", get_avatar, "user_id", "contact_id"),
    call("delete_avatar", delete_avatar, "user_id", "contact_id"),
    call("get_media_data_url", get_media_data_url, "media_id"),
    call("list_media_by_owner", list_media_by_owner, "user_id", "kind", "owner_type", "owner_id"),
    call("delete_media", delete_media, "media_id"),
};
}  // namespace

}  // namespace commands::media
