// The project commands: "list_projects", "list_project_page",
// "project_list_counts", "project_counts", "get_project",
// "create_project", "update_project", "delete_project" hold the Database lock for their whole
// run; "list_project_stages" reads only the template table and takes no lock.
#include "business/project.hpp"
#include "commands/dispatch.hpp"
#include "storage/inputs.hpp"

namespace commands::project {

namespace {
using Text = std::optional<std::string>;

// One page of the projects list.
Result<business::project::Page> project_page(db::Connection& conn, const std::string& user_id, Text search,
                                             Text template_name, Text status, Text cursor,
                                             std::optional<int64_t> limit) {
    // The filter is brace-initialized in its fields' declared order: search, template, status,
    // cursor, then limit.
    return business::project::list_page(
        conn, user_id, {std::move(search), std::move(template_name), std::move(status), std::move(cursor), limit});
}

// The list's figures under its filters.
Result<business::project::ListCounts> project_list_counts(db::Connection& conn, const std::string& user_id, Text search,
                                                          Text template_name, Text status) {
    // This is the same filter as project_page, with cursor and limit left empty so the figures are
    // not cut to one page.
    return business::project::list_counts(
        conn, user_id, {std::move(search), std::move(template_name), std::move(status), std::nullopt, std::nullopt});
}

using dispatch::call;
using dispatch::locked;

// Locked rows receive a connection held under the Database lock for the whole call.
// list_project_stages is a plain call that gets only the template name.
const dispatch::Registrar kRows{
    call(
        "list_project_stages", [](const std::string& name) { return business::project::list_stages(name); },
        "template"),
    locked(
        "list_projects",
        [](db::Connection& conn, const models::ListProjectsParams& input) {
            // The params object is unpacked into list's positional arguments, with completed
            // passed last, after limit.
            return business::project::list(conn, input.user_id, input.template_name, input.stage, input.archived,
                                           input.limit, input.completed);
        },
        "params"),
    locked("project_counts", business::project::linked_counts, "user_id", "project_id", "coming_after"),
    locked("list_project_page", project_page, "user_id", "search", "template", "status", "cursor", "limit"),
    locked("project_list_counts", project_list_counts, "user_id", "search", "template", "status"),
    locked("get_project", business::project::get, "id"),
    locked("create_project", business::project::create, "input"),
    locked("update_project", business::project::update, "input"),
    locked("delete_project", business::project::remove, "id"),
};
}  // namespace

}  // namespace commands::project
