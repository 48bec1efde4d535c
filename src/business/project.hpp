// Projects: a user's pieces of work, each following one of the templates of
// project_templates.hpp.  A project starts at its template's first stage;
// entering a closing stage stamps completed_at, leaving for another stage
// clears it.  Member rows ("ProjectContact") are project_contact's; this
// module only removes them when a project is deleted.
//
// Operations take the shared connection; the caller holds the Database lock.
// Writes of more than one statement run in one transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "business/project_templates.hpp"
#include "storage/db.hpp"
#include "storage/input_records.hpp"
#include "storage/models.hpp"
#include "util/json.hpp"

namespace business::project {

// The columns every project read selects, in this order.
inline constexpr const char* kProjectColumns =
    "id, user_id, title, template, stage, start_at, due_at, completed_at, archived_at, created_at, "
    "updated_at, deleted_at";

// Reads one row of kProjectColumns; deleted_at is read leniently.
Result<models::Project> row_to_project(const db::Statement& row);

// The live project with this id (archived ones included), or "Query returned no rows".
Result<models::Project> get(db::Connection& conn, const std::string& id);

// The user's live projects, newest update first.  archived: "1"/"true"
// archived only, "all" both, anything else (or none) not archived.  limit:
// 100 when absent; 0 gives none, a negative value all.  completed: "false"
// only those not completed (no completion time, or an empty one), anything
// else (or none) every one.
Result<std::vector<models::Project>> list(db::Connection& conn, const std::string& user_id,
                                          const std::optional<std::string>& template_name,
                                          const std::optional<std::string>& stage,
                                          const std::optional<std::string>& archived, std::optional<int64_t> limit,
                                          const std::optional<std::string>& completed = std::nullopt);

// One page of the projects list: the user's projects that are not
// archived, newest update first (ties by id), narrowed by the list's
// filters: `search` held in the title or the stage (letters of any case),
// `template_name`, `status` "active" (not completed) or "done" (completed),
// anything else every one.  `cursor` ("{updated_at},{id}" of the last row
// of the page before) continues after that row; `limit` rows at most (1 to
// 200; 30 when absent).  `next_cursor` names the page's last row.
struct PageFilter {
    std::optional<std::string> search, template_name, status, cursor;
    std::optional<int64_t> limit;
};
struct Page {
    std::vector<models::Project> items;
    bool has_more = false;
    std::optional<std::string> next_cursor;
};
// {"items", "has_more", "cursor" (the next page's, or null)}.
void to_json(jsonutil::OJson& j, const Page& p);
Result<Page> list_page(db::Connection& conn, const std::string& user_id, const PageFilter& filter);

// What the list's filters count over every project that is not archived:
// all of them, the active and the completed ones, and each template's; and
// how many the filters keep (`matching`; the cursor and limit aside).
struct ListCounts {
    int64_t all = 0, active = 0, done = 0, matching = 0;
    std::vector<std::pair<std::string, int64_t>> by_template;  // in the templates' byte order
};
// {"all", "active", "done", "templates": {template: count}, "matching"}.
void to_json(jsonutil::OJson& j, const ListCounts& c);
Result<ListCounts> list_counts(db::Connection& conn, const std::string& user_id, const PageFilter& filter);

// What the project page counts: the project's current actions (not
// archived, not deleted) in all and per status of the four the page names,
// and its events in all, the archived past ones included (its history), and
// those not archived starting at or after `coming_after` (an instant).
struct LinkedCounts {
    int64_t actions = 0, inbox = 0, open = 0, waiting = 0, done = 0;
    int64_t events = 0, coming = 0;
};
// {"actions": {"total", "inbox", "open", "waiting", "done"}, "events": {"total", "coming"}}.
void to_json(jsonutil::OJson& j, const LinkedCounts& c);
Result<LinkedCounts> linked_counts(db::Connection& conn, const std::string& user_id, const std::string& project_id,
                                   const std::string& coming_after);

// A new project at the first stage of its template.  An unknown template
// fails with "Invalid parameter name: unknown template: {template}".
Result<models::Project> create(db::Connection& conn, const models::CreateProjectInput& input);

// Changes the given fields of a live project.  A member left out keeps its
// column; null clears start_at, due_at and archived_at (un-archiving) and
// keeps the required title and stage; completed_at null counts as not given,
// so the stage rule decides it.  The stage must belong to the stored
// template.  Every check runs before anything is written.
Result<models::Project> update(db::Connection& conn, const models::UpdateProjectInput& input);

// Soft delete of the project and of its member rows, in one
// transaction.  A missing or deleted project is no failure.
Result<void> remove(db::Connection& conn, const std::string& id);

}  // namespace business::project
