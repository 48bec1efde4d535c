// The action commands; each holds the Database lock for its whole run.
#include "business/action.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "storage/inputs.hpp"

namespace commands::action {

Result<std::vector<models::Action>> list_actions(db::Database& database, const std::string& user_id,
                                                 const std::optional<std::string>& status,
                                                 const std::optional<std::string>& contact_id,
                                                 const std::optional<std::string>& project_id,
                                                 const std::optional<std::string>& archived,
                                                 std::optional<int64_t> limit,
                                                 const business::action::BoardFilter& board) {
    return under_lock(database, business::action::list, user_id, status, contact_id, project_id, archived, limit,
                      board);
}

Result<dispatch::OJson> due_actions(db::Database& database, const std::string& user_id, const std::string& before,
                                    const std::string& now, int64_t limit) {
    auto due = under_lock(database, business::action::due, user_id, before, now, limit);
    if (!due) return due.error();
    dispatch::OJson j = dispatch::OJson::object();
    j["items"] = due->items;
    j["total"] = due->total;
    j["overdue"] = due->overdue;
    return j;
}

Result<dispatch::OJson> action_board_counts(db::Database& database, const std::string& user_id, const std::string& now,
                                            const std::string& day_start, const business::action::BoardFilter& filter) {
    auto c = under_lock(database, business::action::board_counts, user_id, now, day_start, filter);
    if (!c) return c.error();
    auto group = [](const business::action::BoardGroupCounts& g) {
        dispatch::OJson j = dispatch::OJson::object();
        j["count"] = g.count;
        j["overdue"] = g.overdue;
        return j;
    };
    dispatch::OJson groups = dispatch::OJson::object();
    groups["inbox"] = group(c->inbox);
    groups["open"] = group(c->open);
    groups["waiting"] = group(c->waiting);
    groups["done"] = group(c->done);
    dispatch::OJson priorities = dispatch::OJson::object();
    for (int p = 0; p < 4; ++p) priorities[std::to_string(p)] = c->by_priority[p];
    dispatch::OJson j = dispatch::OJson::object();
    j["groups"] = std::move(groups);
    j["overdue"] = c->overdue;
    j["done_today"] = c->done_today;
    j["all"] = c->all;
    j["priorities"] = std::move(priorities);
    return j;
}

Result<models::Action> get_action(db::Database& database, const std::string& id) {
    return under_lock(database, business::action::get, id);
}

Result<models::Action> create_action(db::Database& database, const models::CreateActionInput& input) {
    return under_lock(database, business::action::create, input);
}

Result<models::Action> update_action(db::Database& database, const models::UpdateActionInput& input) {
    return under_lock(database, business::action::update, input);
}

Result<void> delete_action(db::Database& database, const std::string& id) {
    auto changed = under_lock(database, business::action::remove, id);
    if (!changed) return changed.error();
    return success();
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"list_actions", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id;
         std::optional<std::string> status, contact_id, project_id, archived;
         std::optional<int64_t> limit, offset;
         std::optional<std::string> order;
         business::action::BoardFilter board;
         if (!a.text("user_id", user_id) || !a.opt_text("status", status) || !a.opt_text("contact_id", contact_id) ||
             !a.opt_text("project_id", project_id) || !a.opt_text("archived", archived) || !a.opt_int("limit", limit) ||
             !a.opt_text("group", board.group) || !a.opt_int("priority", board.priority) ||
             !a.opt_text("search", board.search) || !a.opt_text("order", order) || !a.opt_int("offset", offset))
             return a.failure();
         board.board_order = order && *order == "board";
         board.offset = offset.value_or(0);
         return dispatch::reply(
             list_actions(app.db(), user_id, status, contact_id, project_id, archived, limit, board));
     }},
    {"due_actions", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, before, now;
         std::optional<int64_t> limit;
         if (!a.text("user_id", user_id) || !a.text("before", before) || !a.text("now", now) ||
             !a.opt_int("limit", limit))
             return a.failure();
         return dispatch::reply(due_actions(app.db(), user_id, before, now, limit.value_or(5)));
     }},
    {"action_board_counts", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, now, day_start;
         business::action::BoardFilter filter;
         if (!a.text("user_id", user_id) || !a.text("now", now) || !a.text("day_start", day_start) ||
             !a.opt_int("priority", filter.priority) || !a.opt_text("search", filter.search))
             return a.failure();
         return dispatch::reply(action_board_counts(app.db(), user_id, now, day_start, filter));
     }},
    {"get_action", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string id;
         if (!a.text("id", id)) return a.failure();
         return dispatch::reply(get_action(app.db(), id));
     }},
    {"create_action", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::CreateActionInput input;
         if (!a.input("input", input)) return a.failure();
         return dispatch::reply(create_action(app.db(), input));
     }},
    {"update_action", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         models::UpdateActionInput input;
         if (!a.input("input", input)) return a.failure();
         return dispatch::reply(update_action(app.db(), input));
     }},
    {"delete_action", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string id;
         if (!a.text("id", id)) return a.failure();
         return dispatch::reply(delete_action(app.db(), id));
     }},
};
}  // namespace

}  // namespace commands::action
