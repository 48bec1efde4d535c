// Actions: the user's follow-up items (title, free-text status, priority,
// optional category, due time, contact and project).  Archiving an action
// through its update also logs an 'archive' interaction for it and copies
// the action's note links to that interaction.
//
// Operations take the shared connection; the caller holds the Database lock.
// Writes of more than one statement run in one transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/db.hpp"
#include "storage/input_records.hpp"
#include "storage/models.hpp"
#include "util/json.hpp"

namespace business::action {

// The select list of every action read, and its joins (the contact's
// nickname and the project's title, only when they belong to the action's
// user).
inline constexpr const char* kActionSelectColumns =
    "Action.id, Action.user_id, Action.title, Action.status, Action.priority, Action.category, "
    "Action.due_at, Action.contact_id, Action.project_id, Action.completed_at, Action.archived_at, "
    "Action.created_at, Action.updated_at, Action.deleted_at";
inline constexpr const char* kActionJoinColumns = ", c.nickname AS contact_nickname, p.title AS project_title";
inline constexpr const char* kActionJoins =
    " LEFT JOIN \"Contact\" c ON c.id = Action.contact_id AND c.user_id = Action.user_id"
    " LEFT JOIN \"Project\" p ON p.id = Action.project_id AND p.user_id = Action.user_id";

// The statuses an action has: "inbox", "open", "waiting", "done", and
// "cancelled" and "dropped", which the board files under done.  Any other
// text (older data, a pulled row, a caller's typo) reads and is written as
// "inbox", so every page counts an action in one group.
std::string normal_status(std::string_view status);
// The same reading of the stored column, for conditions in SQL.
inline constexpr const char* kStatusSql =
    "(CASE WHEN Action.status IN ('open', 'waiting', 'done', 'cancelled', 'dropped') THEN Action.status "
    "ELSE 'inbox' END)";

// Reads one row of the select list above (the status as normal_status
// reads it); deleted_at is read leniently.
Result<models::Action> row_to_action(const db::Statement& row);

// The live action with this id, or "Query returned no rows".
Result<models::Action> get(db::Connection& conn, const std::string& id);

// The actions board's narrowing of a list, each part optional.
struct BoardFilter {
    // One of the board's four groups: "inbox", "open", "waiting" or "done"
    // ("cancelled" and "dropped" belong to done, any status outside the four
    // to inbox).  Another text fails the list.
    std::optional<std::string> group;
    std::optional<int64_t> priority;
    // A text that the title, category or contact nickname contains, ASCII
    // letters compared without case; empty matches every action.
    std::optional<std::string> search;
    // The board's order inside a group: higher priority first, then an
    // earlier due time, an action with a due time before one without.
    bool board_order = false;
    // Rows skipped before the first one returned.
    int64_t offset = 0;
};

// The user's live actions, by due time (none first), then higher priority.
// status: the status as read (so "inbox" also finds unknown statuses).
// archived: "1"/"true" archived only, "all" both, anything else current
// only.  limit: 100 when absent; 0 none; negative all.
Result<std::vector<models::Action>> list(db::Connection& conn, const std::string& user_id,
                                         const std::optional<std::string>& status,
                                         const std::optional<std::string>& contact_id,
                                         const std::optional<std::string>& project_id,
                                         const std::optional<std::string>& archived, std::optional<int64_t> limit,
                                         const BoardFilter& board = {});
// The records list() gives, in its order, handed over one at a time.
Result<void> each_listed(db::Connection& conn, const std::string& user_id, const std::optional<std::string>& status,
                         const std::optional<std::string>& contact_id, const std::optional<std::string>& project_id,
                         const std::optional<std::string>& archived, std::optional<int64_t> limit,
                         const BoardFilter& board, const std::function<void(models::Action&&)>& fn);

// What is due: the user's current actions of status "inbox" or "open"
// whose due time is an instant before `before`, ordered by priority
// (highest first), then due time; the first `limit` of them, with the
// number of all such actions and of those due before `now`.
struct DueActions {
    std::vector<models::Action> items;
    int64_t total = 0;
    int64_t overdue = 0;
};
// {"items": [Action], "total", "overdue"}.
void to_json(jsonutil::OJson& j, const DueActions& d);
Result<DueActions> due(db::Connection& conn, const std::string& user_id, const std::string& before,
                       const std::string& now, int64_t limit);

// The board's figures over the user's current actions.  Group sizes and
// overdue figures follow the priority and search filters; the priority
// counts do not.  Times are instants given as text; overdue means a due
// time before `now`, done today a completion at or after `day_start`.
struct BoardGroupCounts {
    int64_t count = 0;
    int64_t overdue = 0;  // not done, due before now
};
struct BoardCounts {
    BoardGroupCounts inbox, open, waiting, done;
    int64_t overdue = 0;     // the inbox and open groups only
    int64_t done_today = 0;  // of the done group
    int64_t all = 0;         // every current action, no filter
    int64_t by_priority[4] = {0, 0, 0, 0};
};
// {"count", "overdue"}.
void to_json(jsonutil::OJson& j, const BoardGroupCounts& g);
// {"groups": {"inbox"|"open"|"waiting"|"done": {"count", "overdue"}}, "overdue",
//  "done_today", "all", "priorities": {"0".."3": n}}.
void to_json(jsonutil::OJson& j, const BoardCounts& c);
Result<BoardCounts> board_counts(db::Connection& conn, const std::string& user_id, const std::string& now,
                                 const std::string& day_start, const BoardFilter& filter);

// A new action ("inbox" and priority 0 unless given; an unknown status is
// stored as "inbox").
Result<models::Action> create(db::Connection& conn, const models::CreateActionInput& input);

// Changes the given fields (deleted actions included).  A member left out
// keeps its column (an unknown status is stored as "inbox"); null clears category, due_at, contact_id, project_id,
// completed_at and archived_at, and keeps title, status and priority.  When
// a non-empty archived_at archives a current action, the archive
// interaction is written (at most one per action and contact) and the
// action's note links are copied to it, all in one transaction.
Result<models::Action> update(db::Connection& conn, const models::UpdateActionInput& input);

// Soft delete; the number of rows changed (0 or 1).
Result<int64_t> remove(db::Connection& conn, const std::string& id);

}  // namespace business::action
