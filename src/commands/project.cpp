// The project commands: "list_projects", "project_counts", "get_project",
// "create_project", "update_project", "delete_project" hold the Database lock for their whole
// run; "list_project_stages" reads only the template table and takes no lock.
#include "business/project.hpp"
#include "commands/dispatch.hpp"
#include "storage/inputs.hpp"

namespace commands::project {

namespace {
using dispatch::call;
using dispatch::locked;

const dispatch::Registrar kRows{
    call(
        "list_project_stages", [](const std::string& name) { return business::project::list_stages(name); },
        "template"),
    locked(
        "list_projects",
        [](db::Connection& conn, const models::ListProjectsParams& input) {
            return business::project::list(conn, input.user_id, input.template_name, input.stage, input.archived,
                                           input.limit, input.completed);
        },
        "params"),
    locked("project_counts", business::project::linked_counts, "user_id", "project_id", "coming_after"),
    locked("get_project", business::project::get, "id"),
    locked("create_project", business::project::create, "input"),
    locked("update_project", business::project::update, "input"),
    locked("delete_project", business::project::remove, "id"),
};
}  // namespace

}  // namespace commands::project
