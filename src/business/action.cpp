#include "business/action.hpp"

#include <sqlite3.h>

#include "util/time.hpp"
#include "util/uuid.hpp"

namespace business::action {

namespace {

std::string read_sql(const char* where) {
    return std::string("SELECT ") + ACTION_SELECT_COLUMNS + ACTION_JOIN_COLUMNS + " FROM Action" + ACTION_JOINS + where;
}

Result<models::Action> read_one(db::Connection& conn, const char* where, const std::string& id) {
    auto st = conn.prepare(read_sql(where));
    if (!st) return st.error();
    TRY(st->bind_all({id}));
    auto row = st->step();
    if (!row) return row.error();
    if (!*row) return Error::not_found();
    return row_to_action(*st);
}

db::Value bound(const models::Field<std::string>& f) {
    return f.has_value() ? db::Value(f.value()) : db::Value(nullptr);
}

}  // namespace

Result<models::Action> row_to_action(const db::Statement& row) {
    models::Action a;
    struct Req {
        const char* name;
        std::string* out;
    } req[] = {
        {"id", &a.id},         {"user_id", &a.user_id},       {"title", &a.title},
        {"status", &a.status}, {"created_at", &a.created_at}, {"updated_at", &a.updated_at},
    };
    for (auto& r : req) {
        auto v = row.text(r.name);
        if (!v) return v.error();
        *r.out = std::move(*v);
    }
    auto priority = row.integer("priority");
    if (!priority) return priority.error();
    a.priority = *priority;
    struct Opt {
        const char* name;
        std::optional<std::string>* out;
    } opt[] = {
        {"category", &a.category},
        {"due_at", &a.due_at},
        {"contact_id", &a.contact_id},
        {"project_id", &a.project_id},
        {"completed_at", &a.completed_at},
        {"archived_at", &a.archived_at},
        {"contact_nickname", &a.contact_nickname},
        {"project_title", &a.project_title},
    };
    for (auto& o : opt) {
        auto v = row.opt_text(o.name);
        if (!v) return v.error();
        *o.out = std::move(*v);
    }
    int i = row.column_index("deleted_at");
    if (i >= 0 && row.column_type(i) == SQLITE_TEXT) a.deleted_at = row.text_at(i);
    return a;
}

Result<models::Action> get(db::Connection& conn, const std::string& id) {
    return read_one(conn, " WHERE Action.id = ?1 AND Action.deleted_at IS NULL", id);
}

Result<std::vector<models::Action>> list(db::Connection& conn, const std::string& user_id,
                                         const std::optional<std::string>& status,
                                         const std::optional<std::string>& contact_id,
                                         const std::optional<std::string>& project_id,
                                         const std::optional<std::string>& archived, std::optional<int64_t> limit) {
    std::string sql = read_sql(" WHERE Action.user_id = ?1");
    std::vector<db::Value> params{db::Value(user_id)};
    auto next = [&] { return std::to_string(params.size() + 1); };
    if (status) {
        sql += " AND Action.status = ?" + next();
        params.emplace_back(*status);
    }
    if (contact_id) {
        sql += " AND Action.contact_id = ?" + next();
        params.emplace_back(*contact_id);
    }
    if (project_id) {
        sql += " AND Action.project_id = ?" + next();
        params.emplace_back(*project_id);
    }
    if (archived && (*archived == "1" || *archived == "true")) {
        sql += " AND Action.archived_at IS NOT NULL";
    } else if (archived && *archived == "all") {
        // both kinds
    } else {
        sql += " AND Action.archived_at IS NULL";
    }
    sql += " AND Action.deleted_at IS NULL ORDER BY Action.due_at ASC, Action.priority DESC LIMIT ?" + next();
    params.emplace_back(limit.value_or(100));

    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all(params));
    std::vector<models::Action> out;
    for (;;) {
        auto more = st->step();
        if (!more || !*more) break;
        auto a = row_to_action(*st);
        if (a) out.push_back(std::move(*a));
    }
    return out;
}

Result<models::Action> create(db::Connection& conn, const models::CreateActionInput& input) {
    const std::string id = uuid::v4();
    const std::string now = timeutil::now_text();
    const std::string status = input.status.value_or("inbox");
    TRY(conn.execute(
        "INSERT INTO Action (id, user_id, title, status, priority, category, due_at, contact_id, project_id, "
        "completed_at, archived_at, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
        {id, input.user_id, input.title, status, input.priority.value_or(0), input.category, input.due_at,
         input.contact_id, input.project_id, input.completed_at, nullptr, now, now}));
    return read_one(conn, " WHERE Action.id = ?1", id);
}

Result<models::Action> update(db::Connection& conn, const models::UpdateActionInput& input) {
    const std::string now = timeutil::now_text();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();

    // The stored contact, archive time and owner; deleted actions are found too.
    std::optional<std::string> stored_contact, stored_archived;
    std::string user_id;
    {
        auto st = conn.prepare("SELECT contact_id, archived_at, user_id FROM Action WHERE id = ?1");
        if (!st) return Error::not_found();
        if (!st->bind_all({input.id}).ok()) return Error::not_found();
        auto row = st->step();
        if (!row || !*row) return Error::not_found();
        auto c = st->opt_text("contact_id");
        auto ar = st->opt_text("archived_at");
        auto u = st->text("user_id");
        if (!c || !ar || !u) return Error::not_found();
        stored_contact = std::move(*c);
        stored_archived = std::move(*ar);
        user_id = std::move(*u);
    }

    std::vector<std::string> items;
    std::vector<db::Value> params;
    auto add = [&](const char* column, db::Value v) {
        params.push_back(v);
        items.push_back(std::string(column) + " = ?" + std::to_string(params.size()));
    };
    // Required columns: null keeps them like an absent member.
    if (input.title.has_value()) add("title", db::Value(input.title.value()));
    if (input.status.has_value()) add("status", db::Value(input.status.value()));
    if (input.priority.has_value()) add("priority", db::Value(input.priority.value()));
    // Optional columns: null clears them.
    if (input.category.given()) add("category", bound(input.category));
    if (input.due_at.given()) add("due_at", bound(input.due_at));
    if (input.contact_id.given()) add("contact_id", bound(input.contact_id));
    if (input.project_id.given()) add("project_id", bound(input.project_id));
    if (input.completed_at.given()) add("completed_at", bound(input.completed_at));
    if (input.archived_at.given()) add("archived_at", bound(input.archived_at));
    add("updated_at", db::Value(now));

    std::string sql = "UPDATE Action SET ";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) sql += ", ";
        sql += items[i];
    }
    params.emplace_back(input.id);
    sql += " WHERE id = ?" + std::to_string(params.size());
    {
        auto st = conn.prepare(sql);
        if (!st) return st.error();
        TRY(st->bind_all(params));
        TRY(st->run());
    }

    const bool was_current = !stored_archived.has_value() || stored_archived->empty();
    const bool archives = input.archived_at.has_value() && !input.archived_at.value().empty();
    if (archives && was_current) {
        auto changed = read_one(conn, " WHERE Action.id = ?1", input.id);
        if (!changed) return changed.error();
        std::optional<std::string> contact = input.contact_id.given() ? input.contact_id.opt() : stored_contact;
        if (contact && contact->empty()) contact.reset();
        const std::string& occurred_at = (changed->completed_at && !changed->completed_at->empty())
                                             ? *changed->completed_at
                                             : input.archived_at.value();
        const std::string interaction_id = uuid::v4();
        // One archive interaction per action and contact: archiving again
        // after an un-archive keeps the first one and copies no links.
        auto inserted = conn.execute(
            "INSERT INTO Interaction (id, user_id, contact_id, action_id, event_id, occurred_at, channel, "
            "summary, source, source_ref, created_at) "
            "VALUES (?1, ?2, ?3, ?4, NULL, ?5, NULL, ?6, 'archive', ?4, ?7) ON CONFLICT DO NOTHING",
            {interaction_id, user_id, contact, input.id, occurred_at, changed->title, now});
        if (!inserted) return inserted.error();
        if (*inserted > 0) {
            TRY(conn.execute(
                "INSERT OR IGNORE INTO NoteEntity (id, note_id, user_id, entity_type, entity_id, created_at) "
                "SELECT lower(hex(randomblob(16))), ne.note_id, ne.user_id, 'interaction', ?1, ?2 "
                "FROM NoteEntity ne WHERE ne.user_id = ?3 AND ne.entity_type = 'action' AND ne.entity_id = ?4",
                {interaction_id, now, user_id, input.id}));
        }
    }

    auto result = read_one(conn, " WHERE Action.id = ?1", input.id);
    if (!result) return result.error();
    TRY(tx->commit());
    return result;
}

Result<int64_t> remove(db::Connection& conn, const std::string& id) {
    return conn.execute("UPDATE Action SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
                        {timeutil::now_text(), id});
}

}  // namespace business::action
