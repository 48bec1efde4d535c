// "list_tags", "create_tag", "update_tag", "delete_tag": each holds the
// Database lock for its whole run.
#include "business/tag.hpp"
#include "commands/dispatch.hpp"
#include "storage/inputs.hpp"

namespace commands::tag {

namespace {
using dispatch::locked;

const dispatch::Registrar kRows{
    locked("list_tags", business::tag::list, "user_id"),
    locked("create_tag", business::tag::create, "input"),
    locked("update_tag", business::tag::update, "input"),
    locked("delete_tag", business::tag::remove, "id"),
};
}  // namespace

}  // namespace commands::tag
