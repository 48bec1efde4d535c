// "list_interactions", "get_interaction", "create_interaction",
// "update_interaction", "delete_interaction": lock the Database for the
// whole call, run the interaction operation, hand back its result.
#include "business/interaction.hpp"
#include "commands/dispatch.hpp"
#include "storage/inputs.hpp"

namespace commands::interaction {

namespace {
using dispatch::locked;

const dispatch::Registrar kRows{
    locked("list_interactions", business::interaction::list, "user_id", "contact_id", "action_id", "event_id", "limit"),
    locked("get_interaction", business::interaction::get, "id"),
    locked("create_interaction", business::interaction::create, "input"),
    locked("update_interaction", business::interaction::update, "input"),
    locked("delete_interaction", business::interaction::remove, "id"),
};
}  // namespace

}  // namespace commands::interaction
