// The project member commands; each holds the Database lock for its whole run.
#include "business/project_contact.hpp"
#include "commands/dispatch.hpp"
#include "storage/inputs.hpp"

namespace commands::project_contact {

namespace {
using dispatch::locked;

const dispatch::Registrar kRows{
    locked("list_project_contacts", business::project_contact::list_contacts_for_project, "project_id"),
    locked(
        "add_project_contact",
        [](db::Connection& conn, const models::AddProjectContactInput& input) {
            return business::project_contact::add(conn, input.project_id, input.contact_id, input.role);
        },
        "input"),
    locked("remove_project_contact", business::project_contact::remove, "project_id", "contact_id"),
};
}  // namespace

}  // namespace commands::project_contact
