// The project commands: "list_projects", "project_counts", "get_project",
// "create_project", "update_project", "delete_project" hold the Database lock for their whole
// run; "list_project_stages" reads only the template table and takes no lock.
#include "business/project.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "storage/inputs.hpp"

namespace commands::project {

Result<std::vector<models::Project>> list_projects(db::Database& database, const models::ListProjectsParams& p) {
    return under_lock(database, business::project::list, p.user_id, p.template_name, p.stage, p.archived, p.limit,
                      p.completed);
}

Result<models::Project> get_project(db::Database& database, const std::string& id) {
    return under_lock(database, business::project::get, id);
}

Result<models::Project> create_project(db::Database& database, const models::CreateProjectInput& input) {
    return under_lock(database, business::project::create, input);
}

Result<models::Project> update_project(db::Database& database, const models::UpdateProjectInput& input) {
    return under_lock(database, business::project::update, input);
}

Result<void> delete_project(db::Database& database, const std::string& id) {
    return under_lock(database, business::project::remove, id);
}

Result<dispatch::OJson> project_counts(db::Database& database, const std::string& user_id,
                                       const std::string& project_id, const std::string& coming_after) {
    auto c = under_lock(database, business::project::linked_counts, user_id, project_id, coming_after);
    if (!c) return c.error();
    dispatch::OJson actions = dispatch::OJson::object();
    actions["total"] = c->actions;
    actions["inbox"] = c->inbox;
    actions["open"] = c->open;
    actions["waiting"] = c->waiting;
    actions["done"] = c->done;
    dispatch::OJson events = dispatch::OJson::object();
    events["total"] = c->events;
    events["coming"] = c->coming;
    dispatch::OJson j = dispatch::OJson::object();
    j["actions"] = std::move(actions);
    j["events"] = std::move(events);
    return j;
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"list_project_stages", Runs::call,
     [](platform::App&, Args& a) -> Outcome {
         std::string template_name;
         if (!a.text("template", template_name)) return a.failure();
         return dispatch::reply(business::project::list_stages(template_name));
     }},
    {"list_projects", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::ListProjectsParams params;
         if (!a.input("params", params)) return a.failure();
         return dispatch::reply(list_projects(app.db(), params));
     }},
    {"project_counts", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, project_id, coming_after;
         if (!a.text("user_id", user_id) || !a.text("project_id", project_id) || !a.text("coming_after", coming_after))
             return a.failure();
         return dispatch::reply(project_counts(app.db(), user_id, project_id, coming_after));
     }},
    {"get_project", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string id;
         if (!a.text("id", id)) return a.failure();
         return dispatch::reply(get_project(app.db(), id));
     }},
    {"create_project", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::CreateProjectInput input;
         if (!a.input("input", input)) return a.failure();
         return dispatch::reply(create_project(app.db(), input));
     }},
    {"update_project", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::UpdateProjectInput input;
         if (!a.input("input", input)) return a.failure();
         return dispatch::reply(update_project(app.db(), input));
     }},
    {"delete_project", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string id;
         if (!a.text("id", id)) return a.failure();
         return dispatch::reply(delete_project(app.db(), id));
     }},
};
}  // namespace

}  // namespace commands::project
