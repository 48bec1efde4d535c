// The action commands; each holds the Database lock for its whole run.
#include "business/action.hpp"
#include "commands/dispatch.hpp"
#include "storage/inputs.hpp"

namespace commands::action {

namespace {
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

// Five unless the page asks for another number.
Result<business::action::DueActions> due_actions(db::Connection& conn, const std::string& user_id,
                                                 const std::string& before, const std::string& now, Number limit) {
    return business::action::due(conn, user_id, before, now, limit.value_or(5));
}

// The figures of the actions the priority and search keep.
Result<business::action::BoardCounts> action_board_counts(db::Connection& conn, const std::string& user_id,
                                                          const std::string& now, const std::string& day_start,
                                                          Number priority, Text search) {
    business::action::BoardFilter filter;
    filter.priority = priority;
    filter.search = std::move(search);
    return business::action::board_counts(conn, user_id, now, day_start, filter);
}

// The page's answer is null whether or not a row was removed.
Result<void> delete_action(db::Connection& conn, const std::string& id) {
    auto changed = business::action::remove(conn, id);
    if (!changed) return changed.error();
    return success();
}

using dispatch::locked;

const dispatch::Registrar kRows{
    locked("list_actions", list_actions, "user_id", "status", "contact_id", "project_id", "archived", "limit", "group",
           "priority", "search", "order", "offset"),
    locked("due_actions", due_actions, "user_id", "before", "now", "limit"),
    locked("action_board_counts", action_board_counts, "user_id", "now", "day_start", "priority", "search"),
    locked("get_action", business::action::get, "id"),
    locked("create_action", business::action::create, "input"),
    locked("update_action", business::action::update, "input"),
    locked("delete_action", delete_action, "id"),
};
}  // namespace

}  // namespace commands::action
