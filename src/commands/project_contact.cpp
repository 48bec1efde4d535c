// The project member commands; each holds the Database lock for its whole run.
#include "business/project_contact.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "storage/inputs.hpp"

namespace commands::project_contact {

Result<std::vector<models::ProjectContactWithContact>> list_project_contacts(db::Database& database,
                                                                             const std::string& project_id) {
    return under_lock(database, business::project_contact::list_contacts_for_project, project_id);
}

Result<models::ProjectContact> add_project_contact(db::Database& database,
                                                   const models::AddProjectContactInput& input) {
    return under_lock(database, business::project_contact::add, input.project_id, input.contact_id, input.role);
}

Result<void> remove_project_contact(db::Database& database, const std::string& project_id,
                                    const std::string& contact_id) {
    return under_lock(database, business::project_contact::remove, project_id, contact_id);
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"list_project_contacts", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string project_id;
         if (!a.text("project_id", project_id)) return a.failure();
         return dispatch::reply(list_project_contacts(app.db(), project_id));
     }},
    {"add_project_contact", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::AddProjectContactInput input;
         if (!a.input("input", input)) return a.failure();
         return dispatch::reply(add_project_contact(app.db(), input));
     }},
    {"remove_project_contact", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string project_id, contact_id;
         if (!a.text("project_id", project_id) || !a.text("contact_id", contact_id)) return a.failure();
         return dispatch::reply(remove_project_contact(app.db(), project_id, contact_id));
     }},
};
}  // namespace

}  // namespace commands::project_contact
