// The project commands: "list_projects", "list_project_page",
// "project_list_counts", "project_counts", "get_project",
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

// One page of the projects list: {"items", "cursor" (the next page's), "has_more"}.
Result<OJson> project_page(db::Database& database, const std::string& user_id, std::optional<std::string> search,
                           std::optional<std::string> template_name, std::optional<std::string> status,
                           std::optional<std::string> cursor, std::optional<int64_t> limit) {
    business::project::PageFilter f{std::move(search), std::move(template_name), std::move(status), std::move(cursor),
                                    limit};
    auto page = under_lock(database, business::project::list_page, user_id, f);
    if (!page) return page.error();
    return OJson{{"items", page->items},
                 {"has_more", page->has_more},
                 {"cursor", page->next_cursor ? OJson(*page->next_cursor) : OJson(nullptr)}};
}

// {"all", "active", "done", "templates": {template: count}, "matching"}.
Result<OJson> project_list_counts(db::Database& database, const std::string& user_id, std::optional<std::string> search,
                                  std::optional<std::string> template_name, std::optional<std::string> status) {
    business::project::PageFilter f{std::move(search), std::move(template_name), std::move(status), std::nullopt,
                                    std::nullopt};
    auto c = under_lock(database, business::project::list_counts, user_id, f);
    if (!c) return c.error();
    OJson templates = OJson::object();
    for (const auto& [name, n] : c->by_template) templates[name] = n;
    return OJson{{"all", c->all},
                 {"active", c->active},
                 {"done", c->done},
                 {"templates", std::move(templates)},
                 {"matching", c->matching}};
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
    call("list_project_page", project_page, "user_id", "search", "template", "status", "cursor", "limit"),
    call("project_list_counts", project_list_counts, "user_id", "search", "template", "status"),
    locked("get_project", business::project::get, "id"),
    locked("create_project", business::project::create, "input"),
    locked("update_project", business::project::update, "input"),
    locked("delete_project", business::project::remove, "id"),
};
}  // namespace

}  // namespace commands::project
