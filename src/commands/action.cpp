// The action commands; each holds the Database lock for its whole run.
#include "business/action.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "storage/inputs.hpp"

namespace commands::action {

namespace {
using dispatch::OJson;
using Text = std::optional<std::string>;
using Number = std::optional<int64_t>;

// The list's filters and the board's group, priority, search and order,
// each under its own key; "order": "board" sorts as the board does.
Result<std::vector<models::Action>> list_actions(db::Connection& conn, const std::string& user_id, const Text& status,
                                                 const Text& contact_id, const Text& project_id, const Text& archived,
                                                 Number limit, Text group, Number priority, Text search,
                                                 const Text& order, Number offset) {
    business::action::BoardFilter board{.group = std::move(group),
                                        .priority = priority,
                                        .search = std::move(search),
                                        .board_order = order && *order == "board",
                                        .offset = offset.value_or(0)};
    return business::action::list(conn, user_id, status, contact_id, project_id, archived, limit, board);
}

// {"items": [Action], "total", "overdue"}: five unless the page asks for another number.
Result<OJson> due_actions(db::Database& database, const std::string& user_id, const std::string& before,
                          const std::string& now, Number limit) {
    auto due = under_lock(database, business::action::due, user_id, before, now, limit.value_or(5));
    if (!due) return due.error();
    OJson j = OJson::object();
    j["items"] = due->items;
    j["total"] = due->total;
    j["overdue"] = due->overdue;
    return j;
}

// {"groups": {"inbox"|"open"|"waiting"|"done": {"count", "overdue"}}, "overdue",
//  "done_today", "all", "priorities": {"0".."3": n}} of the actions the
// priority and search keep.
Result<OJson> action_board_counts(db::Database& database, const std::string& user_id, const std::string& now,
                                  const std::string& day_start, Number priority, Text search) {
    business::action::BoardFilter filter;
    filter.priority = priority;
    filter.search = std::move(search);
    auto c = under_lock(database, business::action::board_counts, user_id, now, day_start, filter);
    if (!c) return c.error();
    auto group = [](const business::action::BoardGroupCounts& g) {
        OJson j = OJson::object();
        j["count"] = g.count;
        j["overdue"] = g.overdue;
        return j;
    };
    OJson groups = OJson::object();
    groups["inbox"] = group(c->inbox);
    groups["open"] = group(c->open);
    groups["waiting"] = group(c->waiting);
    groups["done"] = group(c->done);
    OJson priorities = OJson::object();
    for (int p = 0; p < 4; ++p) priorities[std::to_string(p)] = c->by_priority[p];
    OJson j = OJson::object();
    j["groups"] = std::move(groups);
    j["overdue"] = c->overdue;
    j["done_today"] = c->done_today;
    j["all"] = c->all;
    j["priorities"] = std::move(priorities);
    return j;
}

// The page's answer is null whether or not a row was removed.
Result<void> delete_action(db::Connection& conn, const std::string& id) {
    auto changed = business::action::remove(conn, id);
    if (!changed) return changed.error();
    return success();
}

using dispatch::call;
using dispatch::locked;

const dispatch::Registrar kRows{
    locked("list_actions", list_actions, "user_id", "status", "contact_id", "project_id", "archived", "limit", "group",
           "priority", "search", "order", "offset"),
    call("due_actions", due_actions, "user_id", "before", "now", "limit"),
    call("action_board_counts", action_board_counts, "user_id", "now", "day_start", "priority", "search"),
    locked("get_action", business::action::get, "id"),
    locked("create_action", business::action::create, "input"),
    locked("update_action", business::action::update, "input"),
    locked("delete_action", delete_action, "id"),
};
}  // namespace

}  // namespace commands::action
