#include "business/project.hpp"

#include <sqlite3.h>

#include "util/time.hpp"
#include "util/uuid.hpp"

namespace business::project {

namespace {
namespace pt = project_templates;

constexpr const char* kSelectById =
    "SELECT id, user_id, title, template, stage, start_at, due_at, completed_at, archived_at, created_at, "
    "updated_at, deleted_at FROM \"Project\" WHERE id = ?1";
constexpr const char* kSelectLiveById =
    "SELECT id, user_id, title, template, stage, start_at, due_at, completed_at, archived_at, created_at, "
    "updated_at, deleted_at FROM \"Project\" WHERE id = ?1 AND deleted_at IS NULL";

Result<models::Project> read_one(db::Connection& conn, const char* sql, const std::string& id) {
    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all({id}));
    auto row = st->step();
    if (!row) return row.error();
    if (!*row) return Error::not_found();
    return row_to_project(*st);
}

// The value of an Update member to bind: its text, or NULL for null.  The
// view points into the input, which outlives the statement.
db::Value bound(const models::Field<std::string>& f) {
    return f.has_value() ? db::Value(f.value()) : db::Value(nullptr);
}

std::optional<std::string> lenient_text(const db::Statement& row, const char* name) {
    int i = row.column_index(name);
    if (i < 0 || row.column_type(i) != SQLITE_TEXT) return std::nullopt;
    return row.text_at(i);
}
}  // namespace

Result<models::Project> row_to_project(const db::Statement& row) {
    models::Project p;
    struct Req {
        const char* name;
        std::string* out;
    } req[] = {
        {"id", &p.id},
        {"user_id", &p.user_id},
        {"title", &p.title},
        {"template", &p.template_name},
        {"stage", &p.stage},
        {"created_at", &p.created_at},
        {"updated_at", &p.updated_at},
    };
    for (auto& r : req) {
        auto v = row.text(r.name);
        if (!v) return v.error();
        *r.out = std::move(*v);
    }
    struct Opt {
        const char* name;
        std::optional<std::string>* out;
    } opt[] = {
        {"start_at", &p.start_at},
        {"due_at", &p.due_at},
        {"completed_at", &p.completed_at},
        {"archived_at", &p.archived_at},
    };
    for (auto& o : opt) {
        auto v = row.opt_text(o.name);
        if (!v) return v.error();
        *o.out = std::move(*v);
    }
    p.deleted_at = lenient_text(row, "deleted_at");
    return p;
}

Result<models::Project> get(db::Connection& conn, const std::string& id) { return read_one(conn, kSelectLiveById, id); }

Result<std::vector<models::Project>> list(db::Connection& conn, const std::string& user_id,
                                          const std::optional<std::string>& template_name,
                                          const std::optional<std::string>& stage,
                                          const std::optional<std::string>& archived, std::optional<int64_t> limit) {
    std::string sql =
        "SELECT id, user_id, title, template, stage, start_at, due_at, completed_at, archived_at, created_at, "
        "updated_at, deleted_at FROM \"Project\" WHERE user_id = ?1";
    std::vector<db::Value> params{db::Value(user_id)};
    auto next = [&] { return std::to_string(params.size() + 1); };
    if (template_name) {
        sql += " AND template = ?" + next();
        params.emplace_back(*template_name);
    }
    if (stage) {
        sql += " AND stage = ?" + next();
        params.emplace_back(*stage);
    }
    if (archived && (*archived == "1" || *archived == "true")) {
        sql += " AND archived_at IS NOT NULL";
    } else if (archived && *archived == "all") {
        // both kinds
    } else {
        sql += " AND archived_at IS NULL";
    }
    sql += " AND deleted_at IS NULL ORDER BY updated_at DESC LIMIT ?" + next();
    params.emplace_back(limit.value_or(models::default_project_list_limit));

    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all(params));
    std::vector<models::Project> out;
    for (;;) {
        auto more = st->step();
        if (!more || !*more) break;  // a failure while stepping ends the list quietly
        auto p = row_to_project(*st);
        if (p) out.push_back(std::move(*p));
    }
    return out;
}

Result<models::Project> create(db::Connection& conn, const models::CreateProjectInput& input) {
    const std::string id = uuid::v4();
    const std::string now = timeutil::now_text();
    const pt::ProjectTemplate* tpl = pt::find(input.template_name);
    if (tpl == nullptr) return Error::invalid_param("unknown template: " + input.template_name);
    // A chosen start stage must be one of the template's; a closing one
    // stamps completed_at as a later move to it would.
    std::string stage(tpl->stages.front());
    if (input.stage.has_value()) {
        if (!tpl->has_stage(input.stage.value()))
            return Error::invalid_param("stage '" + input.stage.value() + "' is not valid for template '" +
                                        input.template_name + "'");
        stage = input.stage.value();
    }
    db::Value completed = nullptr;
    if (tpl->is_closing_stage(stage)) completed = db::Value(now);
    TRY(
        conn.execute("INSERT INTO \"Project\" (id, user_id, title, template, stage, start_at, due_at, completed_at, "
                     "archived_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                     {id, input.user_id, input.title, input.template_name, stage, input.start_at, input.due_at,
                      completed, nullptr, now, now}));
    return read_one(conn, kSelectById, id);
}

Result<models::Project> update(db::Connection& conn, const models::UpdateProjectInput& input) {
    const std::string now = timeutil::now_text();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    auto existing = get(conn, input.id);
    if (!existing) return existing.error();
    const pt::ProjectTemplate* tpl = pt::find(existing->template_name);
    if (tpl == nullptr) return Error::invalid_param("unknown template in stored project: " + existing->template_name);

    std::vector<std::string> items;
    std::vector<db::Value> params;
    auto add = [&](const char* column, db::Value v) {
        params.push_back(v);
        items.push_back(std::string(column) + " = ?" + std::to_string(params.size()));
    };
    // Required texts: null keeps the column like an absent member.
    if (input.title.has_value()) add("title", db::Value(input.title.value()));
    if (input.stage.has_value()) {
        const std::string& stage = input.stage.value();
        if (!tpl->has_stage(stage))
            return Error::invalid_param("stage '" + stage + "' is not valid for template '" + existing->template_name +
                                        "'");
        add("stage", db::Value(stage));
    }
    // Optional columns: null clears them.
    if (input.start_at.given()) add("start_at", bound(input.start_at));
    if (input.due_at.given()) add("due_at", bound(input.due_at));
    // completed_at: a given value wins; otherwise (absent or null) the stage decides.
    if (input.completed_at.has_value()) {
        add("completed_at", db::Value(input.completed_at.value()));
    } else if (input.stage.has_value()) {
        const bool stored_empty = !existing->completed_at.has_value() || existing->completed_at->empty();
        if (tpl->is_closing_stage(input.stage.value())) {
            if (stored_empty) add("completed_at", db::Value(now));
        } else if (!stored_empty) {
            add("completed_at", db::Value(nullptr));
        }
    }
    if (input.archived_at.given()) add("archived_at", bound(input.archived_at));
    add("updated_at", db::Value(now));

    std::string sql = "UPDATE \"Project\" SET ";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) sql += ", ";
        sql += items[i];
    }
    params.emplace_back(input.id);
    sql += " WHERE id = ?" + std::to_string(params.size());
    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all(params));
    TRY(st->run());
    auto changed = read_one(conn, kSelectById, input.id);
    if (!changed) return changed.error();
    TRY(tx->commit());
    return changed;
}

Result<void> remove(db::Connection& conn, const std::string& id) {
    const std::string now = timeutil::now_text();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(conn.execute("UPDATE \"Project\" SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
                     {now, id}));
    TRY(conn.execute("DELETE FROM \"ProjectContact\" WHERE project_id = ?1", {id}));
    return tx->commit();
}

}  // namespace business::project
