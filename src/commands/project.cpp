// The project commands: "list_projects", "project_counts", "get_project",
// "create_project", "update_project", "delete_project" hold the Database lock for their whole
// run; "list_project_stages" reads only the template table and takes no lock.
#include "business/project.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "storage/inputs.hpp"

namespace commands::project {

namespace {
using dispatch::OJson;

// {"actions": {"total", "inbox", "open", "waiting", "done"}, "events": {"total", "coming"}}.
Result<OJson> project_counts(db::Database& database, const std::string& user_id, const std::string& project_id,
                             const std::string& coming_after) {
    auto c = under_lock(database, business::project::linked_counts, user_id, project_id, coming_after);
    if (!c) return c.error();
    OJson actions = OJson::object();
    actions["total"] = c->actions;
    actions["inbox"] = c->inbox;
    actions["open"] = c->open;
    actions["waiting"] = c->waiting;
    actions["done"] = c->done;
    OJson events = OJson::object();
    events["total"] = c->events;
    events["coming"] = c->coming;
    OJson j = OJson::object();
    j["actions"] = std::move(actions);
    j["events"] = std::move(events);
    return j;
}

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
    call("project_counts", project_counts, "user_id", "project_id", "coming_after"),
    locked("get_project", business::project::get, "id"),
    locked("create_project", business::project::create, "input"),
    locked("update_project", business::project::update, "input"),
    locked("delete_project", business::project::remove, "id"),
};
}  // namespace

}  // namespace commands::project
