/*
 * Reads, lists, counts and writes the user's actions in SQLite. Every read of whole actions goes
 * through read_sql and row_to_action, so each result has the same columns, the joined contact
 * nickname and project title, and a status already folded by normal_status. list and each_listed
 * build one query from optional filters whose parameters keep fixed numbers. board_counts and due
 * run aggregate queries over the same current rows. update runs in one transaction and, when it
 * archives a current action, also writes its archive interaction and copies the action's note
 * links to it.
 */
#include "business/action.hpp"

#include <algorithm>

#include "business/deleted_record.hpp"
#include "business/interaction.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace business::action {

namespace {

// The where text is appended directly after the joins, so it must begin with a space, as in "
// WHERE Action.id = ?1".
std::string read_sql(const char* where) {
    return std::string("SELECT ") + kActionSelectColumns + kActionJoinColumns + " FROM Action" + kActionJoins + where;
}

// Binds the id as ?1, so the where text must use ?1 for it, and turns the first row, if any, into
// an action.
Result<models::Action> read_one(db::Connection& conn, const char* where, const std::string& id) {
    auto st = conn.prepare(read_sql(where));
    if (!st) return st.error();
    TRY(st->bind_all({id}));
    return db::first_row(*st, row_to_action);
}

}  // namespace

// The match is exact and case-sensitive: "Open" or an empty string comes back as "inbox", while
// "open" comes back unchanged.
std::string normal_status(std::string_view status) {
    static constexpr std::string_view kKnown[] = {"inbox", "open", "waiting", "done", "cancelled", "dropped"};
    for (auto known : kKnown)
        if (status == known) return std::string(known);
    return "inbox";
}

// The status is folded after reading, so a caller never sees a stored status outside the six known
// ones.
Result<models::Action> row_to_action(const db::Statement& row) {
    models::Action a;
    db::RowReader r(row);
    r.text("id", a.id)
        .text("user_id", a.user_id)
        .text("title", a.title)
        .text("status", a.status)
        .text("created_at", a.created_at)
        .text("updated_at", a.updated_at)
        .integer("priority", a.priority)
        .opt_text("category", a.category)
        .opt_text("due_at", a.due_at)
        .opt_text("contact_id", a.contact_id)
        .opt_text("project_id", a.project_id)
        .opt_text("completed_at", a.completed_at)
        .opt_text("archived_at", a.archived_at)
        .opt_text("contact_nickname", a.contact_nickname)
        .opt_text("project_title", a.project_title)
        .lenient_text("deleted_at", a.deleted_at);
    a.status = normal_status(a.status);
    return r.finish(std::move(a));
}

// Leaves out soft-deleted rows; create and update read their result through read_one without this
// filter.
Result<models::Action> get(db::Connection& conn, const std::string& id) {
    return read_one(conn, " WHERE Action.id = ?1 AND Action.deleted_at IS NULL", id);
}

namespace {

// The board's group of an action, as a condition on its status.
Result<const char*> group_condition(const std::string& group) {
    // kStatusSql reads an unknown status as inbox; the stored column is
    // compared directly where that reading cannot differ.
    if (group == "done") return " AND Action.status IN ('done', 'cancelled', 'dropped')";
    // Stored "open" and "waiting" are exactly what kStatusSql reads as open and waiting, so the
    // raw column is compared here.
    if (group == "open") return " AND Action.status = 'open'";
    if (group == "waiting") return " AND Action.status = 'waiting'";
    // Everything outside the five other known statuses, which is what kStatusSql folds to inbox.
    if (group == "inbox") return " AND Action.status NOT IN ('open', 'waiting', 'done', 'cancelled', 'dropped')";
    // each_listed returns this error before it prepares any statement.
    return Error::invalid_param("unknown action group: " + group);
}

// The search text of the board: title, category and contact nickname.
constexpr const char* kSearchCondition =
    " AND instr(lower(Action.title || ' ' || COALESCE(Action.category, '') || ' ' || COALESCE(c.nickname, '')), "
    "lower(?6)) > 0";

// An empty search is dropped here, so no condition is added and ?6 is bound as absent.
std::optional<std::string> search_text(const BoardFilter& f) {
    if (!f.search || f.search->empty()) return std::nullopt;
    return f.search;
}

}  // namespace

// Collects the records that each_listed hands over, in the order they arrive.
Result<std::vector<models::Action>> list(db::Connection& conn, const std::string& user_id,
                                         const std::optional<std::string>& status,
                                         const std::optional<std::string>& contact_id,
                                         const std::optional<std::string>& project_id,
                                         const std::optional<std::string>& archived, std::optional<int64_t> limit,
                                         const BoardFilter& board) {
    std::vector<models::Action> out;
    TRY(each_listed(conn, user_id, status, contact_id, project_id, archived, limit, board,
                    [&](models::Action&& a) { out.push_back(std::move(a)); }));
    return out;
}

// Builds the query from the filters that are present and then binds one fixed list of eight
// values, so each condition must use its own parameter number.
Result<void> each_listed(db::Connection& conn, const std::string& user_id, const std::optional<std::string>& status,
                         const std::optional<std::string>& contact_id, const std::optional<std::string>& project_id,
                         const std::optional<std::string>& archived, std::optional<int64_t> limit,
                         const BoardFilter& board, const std::function<void(models::Action&&)>& fn) {
    std::string sql = read_sql(" WHERE Action.user_id = ?1");
    // Each filter's condition has its own fixed parameter: ?2 the status,
    // ?3 the contact, ?4 the project, ?5 the priority, ?6 the search text,
    // ?7 the offset, ?8 the limit.
    if (status) sql += std::string(" AND ") + kStatusSql + " = ?2";
    if (contact_id) sql += " AND Action.contact_id = ?3";
    if (project_id) sql += " AND Action.project_id = ?4";
    // An unknown group fails the whole list; there is no fallback group.
    if (board.group) {
        auto cond = group_condition(*board.group);
        if (!cond) return cond.error();
        sql += *cond;
    }
    if (board.priority) sql += " AND Action.priority = ?5";
    const auto search = search_text(board);
    if (search) sql += kSearchCondition;
    // Any other archived text, or none, falls through to the else branch and returns only current
    // actions.
    if (archived && (*archived == "1" || *archived == "true")) {
        sql += " AND Action.archived_at IS NOT NULL";
    } else if (archived && *archived == "all") {
        // both kinds
    } else {
        sql += " AND Action.archived_at IS NULL";
    }
    // Soft-deleted actions are never listed, whatever the archive filter says.
    sql += " AND Action.deleted_at IS NULL";
    // In board order, "due_at IS NULL" is 0 for actions with a due time, so they come first; the
    // id breaks ties, so paging with an offset keeps a stable order. The default order leaves
    // undated actions first, because SQLite sorts NULL before values in ascending order.
    sql += board.board_order ? " ORDER BY Action.priority DESC, Action.due_at IS NULL, Action.due_at ASC, Action.id ASC"
                             : " ORDER BY Action.due_at ASC, Action.priority DESC";
    // ?7 and ?8 always appear in the query, so every parameter up to ?8 exists even when a
    // filter's condition was not added.
    sql += " LIMIT ?8 OFFSET ?7";

    auto st = conn.prepare(sql);
    if (!st) return st.error();
    // The offset is clamped, so -5 becomes 0. SQLite reads a negative limit as no limit, and a
    // missing limit becomes 100.
    TRY(st->bind_all({user_id, status, contact_id, project_id, board.priority, search,
                      std::max<int64_t>(board.offset, 0), limit.value_or(100)}));
    return db::each_row<models::Action>(*st, row_to_action, fn);
}

// Due times are compared through julianday, so stored texts in different time formats still
// compare as instants.
Result<DueActions> due(db::Connection& conn, const std::string& user_id, const std::string& before,
                       const std::string& now, int64_t limit) {
    // ?1 the owner, ?2 the end of the window, ?3 now, ?4 the limit.
    constexpr const char* kDue =
        " WHERE Action.user_id = ?1 AND Action.status NOT IN ('waiting', 'done', 'cancelled', 'dropped')"
        " AND Action.due_at IS NOT NULL"
        " AND julianday(Action.due_at) < julianday(?2) AND Action.archived_at IS NULL AND Action.deleted_at IS NULL";
    // The statuses not excluded are inbox, open and any unknown status, the ones normal_status
    // reads as inbox.
    DueActions out;
    {
        // Sorted by priority, then due instant, then id, and cut at ?4. The third value passed to
        // bind_all fills ?3, which this query does not use.
        auto st = conn.prepare(read_sql(kDue) +
                               " ORDER BY Action.priority DESC, julianday(Action.due_at) ASC, Action.id ASC LIMIT ?4");
        if (!st) return st.error();
        TRY(st->bind_all({user_id, before, now, limit}));
        TRY_ASSIGN(out.items, db::collect_rows<models::Action>(*st, row_to_action));
    }
    // Counts every match of the window without the limit. Each comparison adds 1 or 0 to the sum,
    // and COALESCE turns the NULL sum of zero rows into 0.
    auto st = conn.prepare(
        "SELECT COUNT(*) AS total, COALESCE(SUM(julianday(Action.due_at) < julianday(?3)), 0) AS overdue "
        "FROM Action" +
        std::string(kDue));
    if (!st) return st.error();
    TRY(st->bind_all({user_id, before, now}));
    TRY_ASSIGN(bool has, st->step());
    // A COUNT(*) query yields one row; if none comes back, total and overdue stay 0.
    if (has) {
        TRY_ASSIGN(out.total, st->integer("total"));
        TRY_ASSIGN(out.overdue, st->integer("overdue"));
    }
    return out;
}

// The grp numbers 0 to 3 stand for inbox, open, waiting and done, in the same split that
// normal_status and group_condition use.
Result<BoardCounts> board_counts(db::Connection& conn, const std::string& user_id, const std::string& now,
                                 const std::string& day_start, const BoardFilter& filter) {
    BoardCounts out;
    // ?1 the owner, ?2 now, ?3 the start of today, ?5 the priority, ?6 the
    // search text (the numbers of the list's filters).
    std::string rows =
        "SELECT CASE WHEN Action.status IN ('done', 'cancelled', 'dropped') THEN 3 WHEN Action.status = 'open' "
        "THEN 1 WHEN Action.status = 'waiting' THEN 2 ELSE 0 END AS grp, "
        "(Action.due_at IS NOT NULL AND julianday(Action.due_at) < julianday(?2)) AS late, "
        "(Action.completed_at IS NOT NULL AND julianday(Action.completed_at) >= julianday(?3)) AS today "
        "FROM Action" +
        std::string(kActionJoins) +
        " WHERE Action.user_id = ?1 AND Action.archived_at IS NULL AND Action.deleted_at IS NULL";
    // The inner query includes kActionJoins because the search condition reads the contact
    // nickname c.nickname.
    if (filter.priority) rows += " AND Action.priority = ?5";
    const auto search = search_text(filter);
    if (search) rows += kSearchCondition;
    {
        // Counts each group. Late actions count only outside the done group; "today" is summed in
        // every group, but only the done group's sum is read.
        auto st = conn.prepare(
            "SELECT grp, COUNT(*) AS n, COALESCE(SUM(late AND grp <> 3), 0) AS late, COALESCE(SUM(today), 0) AS today "
            "FROM (" +
            rows + ") GROUP BY grp");
        if (!st) return st.error();
        // ?5 and ?6 are bound only when their conditions were appended, since otherwise the
        // statement may have no parameter with that number.
        TRY(st->bind_all({user_id, now, day_start}));
        if (filter.priority) TRY(st->bind(5, *filter.priority));
        if (search) TRY(st->bind(6, *search));
        // Indexed by grp, so grp 2 writes out.waiting.
        BoardGroupCounts* groups[4] = {&out.inbox, &out.open, &out.waiting, &out.done};
        for (;;) {
            TRY_ASSIGN(bool has, st->step());
            if (!has) break;
            TRY_ASSIGN(int64_t grp, st->integer("grp"));
            // Skips any group number outside 0 to 3 instead of indexing past the array.
            if (grp < 0 || grp > 3) continue;
            TRY_ASSIGN(groups[grp]->count, st->integer("n"));
            TRY_ASSIGN(groups[grp]->overdue, st->integer("late"));
            // done_today counts completions since day_start among done actions only.
            if (grp == 3) {
                TRY_ASSIGN(out.done_today, st->integer("today"));
            }
        }
        // Waiting actions keep their own overdue figure, but it is not part of this total; for
        // example, inbox 2, open 3 and waiting 4 give 5.
        out.overdue = out.inbox.overdue + out.open.overdue;
    }
    // Has no priority or search filter and no joins, so "all" and the priority counts describe
    // every current action.
    auto st = conn.prepare(
        "SELECT priority, COUNT(*) AS n FROM Action WHERE user_id = ?1 AND archived_at IS NULL AND deleted_at IS "
        "NULL GROUP BY priority");
    if (!st) return st.error();
    TRY(st->bind_all({user_id}));
    for (;;) {
        TRY_ASSIGN(bool has, st->step());
        if (!has) break;
        TRY_ASSIGN(int64_t n, st->integer("n"));
        // Every group adds to "all", including groups for NULL or out-of-range priorities.
        out.all += n;
        // A priority that is not a number 0 to 3 counts only in the total.
        auto p = st->opt_integer("priority");
        if (!p) continue;
        const std::optional<int64_t>& value = *p;
        // With priorities 1, 1, 2 and 7, "all" is 4 and by_priority holds {0, 2, 1, 0}.
        if (value && *value >= 0 && *value <= 3) out.by_priority[*value] += n;
    }
    return out;
}

// The id is a new random UUID, and created_at and updated_at share one timestamp.
Result<models::Action> create(db::Connection& conn, const models::CreateActionInput& input) {
    const std::string id = uuid::v4();
    const std::string now = timeutil::now_text();
    // A missing status becomes "inbox", and so does an unknown one.
    const std::string status = normal_status(input.status.value_or("inbox"));
    // The contact and project are checked through deleted_record before the insert, so a failed
    // check writes nothing.
    TRY(deleted_record::check_parent(conn, deleted_record::Kind::contact, input.contact_id));
    TRY(deleted_record::check_parent(conn, deleted_record::Kind::project, input.project_id));
    // archived_at is always NULL on insert, so a new action is never archived and never logs an
    // archive interaction.
    TRY(conn.execute(
        "INSERT INTO Action (id, user_id, title, status, priority, category, due_at, contact_id, project_id, "
        "completed_at, archived_at, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
        {id, input.user_id, input.title, status, input.priority.value_or(0), input.category, input.due_at,
         input.contact_id, input.project_id, input.completed_at, nullptr, now, now}));
    return read_one(conn, " WHERE Action.id = ?1", id);
}

// Every statement below runs inside tx; an early return skips the commit at the end.
Result<models::Action> update(db::Connection& conn, const models::UpdateActionInput& input) {
    const std::string now = timeutil::now_text();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();

    // The stored contact, archive time and owner; deleted actions are found too.
    std::optional<std::string> stored_contact, stored_archived;
    std::string user_id;
    {
        // Has no deleted_at filter, so a soft-deleted action is also found here; its owner becomes
        // the interaction's user.
        auto st = conn.prepare("SELECT contact_id, archived_at, user_id FROM Action WHERE id = ?1");
        if (!st) return st.error();
        TRY(st->bind_all({input.id}));
        bool found = false;
        // Returning false asks for no more rows after the first one.
        TRY(db::for_each_row(*st, [&](const db::Statement& row) {
            db::RowReader r(row);
            r.opt_text("contact_id", stored_contact).opt_text("archived_at", stored_archived).text("user_id", user_id);
            found = r.ok();  // an unreadable row is no action
            return false;
        }));
        if (!found) return Error::not_found();
    }
    TRY(deleted_record::check_live(conn, deleted_record::Kind::action, input.id));
    // Nor is it moved under a deleted contact or project.
    using deleted_record::Kind;
    TRY(deleted_record::check_moved_parent(conn, Kind::action, input.id, Kind::contact, input.contact_id));
    TRY(deleted_record::check_moved_parent(conn, Kind::action, input.id, Kind::project, input.project_id));

    // The status is folded only when one is given, so an absent status leaves the stored column as
    // it is.
    db::SetClause set;
    // Required columns: null keeps them like an absent member.
    std::optional<std::string> status;
    if (input.status) status = normal_status(*input.status);
    set.required("title", input.title).required("status", status).required("priority", input.priority);
    // Optional columns: null clears them.
    set.clearable("category", input.category)
        .clearable("due_at", input.due_at)
        .clearable("contact_id", input.contact_id)
        .clearable("project_id", input.project_id)
        .clearable("completed_at", input.completed_at)
        .clearable("archived_at", input.archived_at)
        .set("updated_at", now);
    TRY(set.update_by_id(conn, "Action", input.id));

    // An empty stored archive time counts as not archived, which matches the archive queries that
    // skip ''.
    const bool was_current = !stored_archived.has_value() || stored_archived->empty();
    const bool archives = input.archived_at.has_value() && !input.archived_at.value().empty();
    // Only the change from current to archived logs an interaction; saving an already archived
    // action again does not.
    if (archives && was_current) {
        // Read again after the update, so the title and completed_at used below are the new
        // values.
        auto changed = read_one(conn, " WHERE Action.id = ?1", input.id);
        if (!changed) return changed.error();
        // A given contact, even null, replaces the stored one; an empty id means no contact.
        std::optional<std::string> contact = input.contact_id.given() ? input.contact_id.opt() : stored_contact;
        if (contact && contact->empty()) contact.reset();
        // The interaction's time is the action's completion time when it has one, otherwise the
        // new archive time.
        const std::string& occurred_at = (changed->completed_at && !changed->completed_at->empty())
                                             ? *changed->completed_at
                                             : input.archived_at.value();
        // One archive interaction per action and contact: archiving again
        // after an un-archive keeps the first one and copies no links.  Its
        // id is the one every device gives it, so two devices that archive
        // the action make one row.
        const std::string interaction_id = uuid::named({"archive", input.id, contact.value_or("")});
        // When the named id already exists, ON CONFLICT DO NOTHING inserts no row and *inserted is
        // 0, so the contact settling and link copy below are skipped.
        auto inserted = conn.execute(
            "INSERT INTO Interaction (id, user_id, contact_id, action_id, event_id, occurred_at, channel, "
            "summary, source, source_ref, created_at, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, NULL, ?5, NULL, ?6, 'archive', ?4, ?7, ?7) ON CONFLICT DO NOTHING",
            {interaction_id, user_id, contact, input.id, occurred_at, changed->title, now});
        if (!inserted) return inserted.error();
        if (*inserted > 0) TRY(interaction::settle_contact(conn, contact));
        if (*inserted > 0) {
            // Each live note link of the action gets a copy pointing at the interaction, with a
            // new random hex id.
            TRY(conn.execute(
                "INSERT OR IGNORE INTO NoteEntity (id, note_id, user_id, entity_type, entity_id, created_at) "
                "SELECT lower(hex(randomblob(16))), ne.note_id, ne.user_id, 'interaction', ?1, ?2 "
                "FROM NoteEntity ne WHERE ne.user_id = ?3 AND ne.entity_type = 'action' AND ne.entity_id = ?4 AND "
                "ne.deleted_at IS NULL",
                {interaction_id, now, user_id, input.id}));
        }
    }

    // The result is read inside the transaction and returned only after the commit succeeds.
    auto result = read_one(conn, " WHERE Action.id = ?1", input.id);
    if (!result) return result.error();
    TRY(tx->commit());
    return result;
}

// Setting deleted_at and updated_at from one timestamp. An action that is already deleted matches
// nothing and returns 0.
Result<int64_t> remove(db::Connection& conn, const std::string& id) {
    return conn.execute("UPDATE Action SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
                        {timeutil::now_text(), id});
}

void to_json(jsonutil::OJson& j, const DueActions& d) {
    j = jsonutil::OJson::object();
    j["items"] = d.items;
    j["total"] = d.total;
    j["overdue"] = d.overdue;
}

void to_json(jsonutil::OJson& j, const BoardGroupCounts& g) { j = {{"count", g.count}, {"overdue", g.overdue}}; }

void to_json(jsonutil::OJson& j, const BoardCounts& c) {
    using jsonutil::OJson;
    OJson priorities = OJson::object();
    // The keys are the texts "0" to "3", one for each slot of by_priority.
    for (int p = 0; p < 4; ++p) priorities[std::to_string(p)] = c.by_priority[p];
    j = OJson::object();
    j["groups"] = {{"inbox", c.inbox}, {"open", c.open}, {"waiting", c.waiting}, {"done", c.done}};
    j["overdue"] = c.overdue;
    j["done_today"] = c.done_today;
    j["all"] = c.all;
    j["priorities"] = std::move(priorities);
}

}  // namespace business::action
