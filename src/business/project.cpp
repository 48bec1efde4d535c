/*
 * Keeps a user's projects in the "Project" table: reads through row_to_project, a filtered plain
 * list, a keyset-paged list with counts for the list page, and counts of a project's actions and
 * events. create and update check the stage against the project's template and derive completed_at
 * from whether that stage closes the template. update and remove each run in one transaction;
 * create does a single insert. list_page emits a "{updated_at},{id}" cursor from its last row and
 * reads the same form back on the next call.
 */
#include "business/project.hpp"

#include <algorithm>

#include "business/action.hpp"

#include "business/deleted_record.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace business::project {

namespace {
namespace pt = project_templates;

// Also matches soft-deleted rows; used to return a row just written.
constexpr const char* kSelectById =
    "SELECT id, user_id, title, template, stage, start_at, due_at, completed_at, archived_at, created_at, "
    "updated_at, deleted_at FROM \"Project\" WHERE id = ?1";
constexpr const char* kSelectLiveById =
    "SELECT id, user_id, title, template, stage, start_at, due_at, completed_at, archived_at, created_at, "
    "updated_at, deleted_at FROM \"Project\" WHERE id = ?1 AND deleted_at IS NULL";

// Binds the id as ?1 and maps the first row with row_to_project.
Result<models::Project> read_one(db::Connection& conn, const char* sql, const std::string& id) {
    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all({id}));
    return db::first_row(*st, row_to_project);
}

}  // namespace

Result<models::Project> row_to_project(const db::Statement& row) {
    models::Project p;
    db::RowReader r(row);
    r.text("id", p.id)
        .text("user_id", p.user_id)
        .text("title", p.title)
        .text("template", p.template_name)
        .text("stage", p.stage)
        .text("created_at", p.created_at)
        .text("updated_at", p.updated_at)
        .opt_text("start_at", p.start_at)
        .opt_text("due_at", p.due_at)
        .opt_text("completed_at", p.completed_at)
        .opt_text("archived_at", p.archived_at)
        .lenient_text("deleted_at", p.deleted_at);
    return r.finish(std::move(p));
}

// Soft-deleted projects are excluded; archived ones are not.
Result<models::Project> get(db::Connection& conn, const std::string& id) { return read_one(conn, kSelectLiveById, id); }

Result<std::vector<models::Project>> list(db::Connection& conn, const std::string& user_id,
                                          const std::optional<std::string>& template_name,
                                          const std::optional<std::string>& stage,
                                          const std::optional<std::string>& archived, std::optional<int64_t> limit,
                                          const std::optional<std::string>& completed) {
    // Numbered parameters let bind_all always bind all four. SQLite sizes the parameter list by
    // the highest number, so a slot whose condition is absent is bound and ignored. Example: with
    // only a stage given, ?2 still takes a null.
    std::string sql =
        "SELECT id, user_id, title, template, stage, start_at, due_at, completed_at, archived_at, created_at, "
        "updated_at, deleted_at FROM \"Project\" WHERE user_id = ?1";
    // Each filter's condition has its own fixed parameter: ?2 the template,
    // ?3 the stage, ?4 the limit.
    if (template_name) sql += " AND template = ?2";
    if (stage) sql += " AND stage = ?3";
    // "1" or "true" gives archived only and "all" gives both; any other value, or none, gives
    // unarchived only.
    if (archived && (*archived == "1" || *archived == "true")) {
        sql += " AND archived_at IS NOT NULL";
    } else if (archived && *archived == "all") {
        // both kinds
    } else {
        sql += " AND archived_at IS NULL";
    }
    // Only "false" filters, and an empty completed_at counts as not completed. Any other value
    // lists both.
    if (completed && *completed == "false") sql += " AND (completed_at IS NULL OR completed_at = '')";
    // Ordered by the instant, whatever offset the text carries. Rows whose updated_at does not
    // parse come last, ordered by text. The limit defaults to kDefaultProjectListLimit.
    sql += " AND deleted_at IS NULL ORDER BY julianday(updated_at) DESC NULLS LAST, updated_at DESC LIMIT ?4";

    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all({user_id, template_name, stage, limit.value_or(models::kDefaultProjectListLimit)}));
    return db::collect_rows<models::Project>(*st, row_to_project);
}

namespace {

constexpr int64_t kDefaultPageRows = 30;
constexpr int64_t kMaxPageRows = 200;
// What "completed" is, as the list and the counts read it.
constexpr const char* kCompleted = "(completed_at IS NOT NULL AND completed_at <> '')";

}  // namespace

namespace {

// The list's filters as conditions: ?2 the search, ?3 the template (the
// numbers both statements give them).
std::string filter_conditions(const PageFilter& f, std::optional<std::string>& search) {
    std::string sql;
    if (f.search && !f.search->empty()) {
        search = *f.search;
        sql += " AND (instr(lower(title), lower(?2)) > 0 OR instr(lower(stage), lower(?2)) > 0)";
    }
    if (f.template_name) sql += " AND template = ?3";
    if (f.status && *f.status == "active") sql += std::string(" AND NOT ") + kCompleted;
    if (f.status && *f.status == "done") sql += std::string(" AND ") + kCompleted;
    return sql;
}

// Shared by the page and both counts: the user's unarchived, undeleted projects.
constexpr const char* kListed = " FROM \"Project\" WHERE user_id = ?1 AND archived_at IS NULL AND deleted_at IS NULL";

}  // namespace

// Asks for one row more than the page size, so it knows whether another page exists without
// counting. Example: limit 30 gives LIMIT 31; if 31 rows come back, has_more is set and the list
// is cut to 30. The cursor is built from the 30th row.
Result<Page> list_page(db::Connection& conn, const std::string& user_id, const PageFilter& f) {
    // Each condition has its own fixed parameter: ?2 the search, ?3 the
    // template, ?4 and ?5 the cursor's time and id, ?6 the limit.
    std::optional<std::string> search;
    std::string sql = std::string("SELECT ") + kProjectColumns + kListed + filter_conditions(f, search);
    std::optional<std::string> after_time, after_id;
    if (f.cursor) {
        // The id holds no comma; the time may.
        const size_t comma = f.cursor->rfind(',');
        // A cursor without a comma adds no condition and gives the first page.
        if (comma != std::string::npos) {
            after_time = f.cursor->substr(0, comma);
            after_id = f.cursor->substr(comma + 1);
            // Newest first by the instant, whatever offset the time carries;
            // a time that names none after them, by id.
            sql +=
                " AND ((julianday(?4) IS NULL AND julianday(updated_at) IS NULL AND id > ?5) OR julianday(updated_at) "
                "< julianday(?4) OR (julianday(updated_at) IS NULL AND julianday(?4) IS NOT NULL) OR "
                "(julianday(updated_at) = julianday(?4) AND id > ?5))";
        }
    }
    sql += " ORDER BY julianday(updated_at) DESC NULLS LAST, id ASC LIMIT ?6";
    // Example: limit 0 gives 1 row, 500 gives 200, and none gives 30.
    const int64_t size = std::clamp<int64_t>(f.limit.value_or(kDefaultPageRows), 1, kMaxPageRows);
    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all({user_id, search, f.template_name, after_time, after_id, size + 1}));
    Page page;
    TRY_ASSIGN(page.items, db::collect_rows<models::Project>(*st, row_to_project));
    if (static_cast<int64_t>(page.items.size()) > size) {
        page.has_more = true;
        page.items.resize(static_cast<size_t>(size));
    }
    // Set whenever the page has rows, even on the last page; following it then gives an empty
    // page.
    if (!page.items.empty()) page.next_cursor = page.items.back().updated_at + "," + page.items.back().id;
    return page;
}

// The first query ignores the filter: it counts every listed project by template and completion.
// Ordered by template, so rows of one template arrive together and merge into one entry. Example:
// rows (A,0,2), (A,1,1), (B,0,4) give all 7, done 1, active 6 and templates [(A,3), (B,4)]. A null
// template counts under "". matching then counts the filtered rows, with no cursor applied.
Result<ListCounts> list_counts(db::Connection& conn, const std::string& user_id, const PageFilter& f) {
    auto st = conn.prepare(std::string("SELECT template, ") + kCompleted + " AS done, COUNT(*) AS n" + kListed +
                           " GROUP BY template, done ORDER BY template");
    if (!st) return st.error();
    TRY(st->bind_all({user_id}));
    ListCounts out;
    TRY(db::for_each_row(*st, [&](const db::Statement& row) -> Result<void> {
        TRY_ASSIGN(int64_t n, row.integer("n"));
        const std::string tpl = row.text_at(0).value_or("");
        out.all += n;
        (row.integer_at(1).value_or(0) != 0 ? out.done : out.active) += n;
        if (out.by_template.empty() || out.by_template.back().first != tpl) out.by_template.emplace_back(tpl, 0);
        out.by_template.back().second += n;
        return success();
    }));
    std::optional<std::string> search;
    auto matching = conn.prepare(std::string("SELECT COUNT(*) AS n") + kListed + filter_conditions(f, search));
    if (!matching) return matching.error();
    // Only the parameters its conditions hold.
    TRY(matching->bind(1, user_id));
    if (search) TRY(matching->bind(2, *search));
    if (f.template_name) TRY(matching->bind(3, *f.template_name));
    TRY_ASSIGN(bool found, matching->step());
    if (found) {
        TRY_ASSIGN(out.matching, matching->integer("n"));
    }
    return out;
}

// Actions count only when live and unarchived. Events count when live, archived ones included;
// "coming" takes only unarchived events whose start is at or after coming_after. A start that does
// not parse gives a null comparison, which SUM skips.
Result<LinkedCounts> linked_counts(db::Connection& conn, const std::string& user_id, const std::string& project_id,
                                   const std::string& coming_after) {
    LinkedCounts out;
    auto st = conn.prepare(
        "SELECT status, COUNT(*) AS n FROM Action WHERE user_id = ?1 AND project_id = ?2 AND archived_at IS NULL "
        "AND deleted_at IS NULL GROUP BY status");
    if (!st) return st.error();
    TRY(st->bind_all({user_id, project_id}));
    for (;;) {
        TRY_ASSIGN(bool has, st->step());
        if (!has) break;
        TRY_ASSIGN(int64_t n, st->integer("n"));
        out.actions += n;
        // Read as the board files them: an unknown status is in the inbox,
        // cancelled and dropped ones are done, so the four figures add up
        // to the total.
        const auto raw = st->text_at(0);
        // A null status is read as the empty text before it is normalised.
        const std::string status = business::action::normal_status(raw ? *raw : std::string());
        if (status == "open")
            out.open += n;
        else if (status == "waiting")
            out.waiting += n;
        else if (status == "inbox")
            out.inbox += n;
        else
            out.done += n;
    }
    // COALESCE turns the SUM over no rows (null) into 0.
    st = conn.prepare(
        "SELECT COUNT(*) AS n, COALESCE(SUM(archived_at IS NULL AND julianday(start_at) >= julianday(?3)), 0) AS "
        "coming FROM Event WHERE user_id = ?1 AND project_id = ?2 AND deleted_at IS NULL");
    if (!st) return st.error();
    TRY(st->bind_all({user_id, project_id, coming_after}));
    TRY_ASSIGN(bool has, st->step());
    if (has) {
        TRY_ASSIGN(out.events, st->integer("n"));
        TRY_ASSIGN(out.coming, st->integer("coming"));
    }
    return out;
}

// Example: with no stage given, the template's first stage is used. If that stage closes the
// template, completed_at gets the creation time. An unknown template or stage is rejected before
// any insert. The stored row is read back and returned.
Result<models::Project> create(db::Connection& conn, const models::CreateProjectInput& input) {
    const std::string id = uuid::v4();
    const std::string now = timeutil::now_text();
    const pt::ProjectTemplate* tpl = pt::find(input.template_name);
    if (tpl == nullptr) return Error::invalid_param(pt::unknown_template_text(input.template_name));
    // A chosen start stage must be one of the template's; a closing one
    // stamps completed_at as a later move to it would.
    std::string stage(tpl->stages.front());
    if (input.stage.has_value()) {
        if (!tpl->has_stage(input.stage.value()))
            return Error::invalid_param(pt::invalid_stage_text(input.stage.value(), input.template_name));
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

// Rejected first when deleted_record::check_live refuses the id, then when no live project has it
// or its stored template is unknown. A given stage must belong to the stored template, because the
// template itself is never changed here.
Result<models::Project> update(db::Connection& conn, const models::UpdateProjectInput& input) {
    const std::string now = timeutil::now_text();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(deleted_record::check_live(conn, deleted_record::Kind::project, input.id));
    auto existing = get(conn, input.id);
    if (!existing) return existing.error();
    const pt::ProjectTemplate* tpl = pt::find(existing->template_name);
    if (tpl == nullptr) return Error::invalid_param("unknown template in stored project: " + existing->template_name);

    db::SetClause set;
    // Required texts: null keeps the column like an absent member.
    set.required("title", input.title);
    if (input.stage.has_value()) {
        const std::string& stage = input.stage.value();
        if (!tpl->has_stage(stage)) return Error::invalid_param(pt::invalid_stage_text(stage, existing->template_name));
        set.set("stage", stage);
    }
    // Optional columns: null clears them.
    set.clearable("start_at", input.start_at).clearable("due_at", input.due_at);
    // completed_at: a given value wins; otherwise (absent or null) the stage decides.
    if (input.completed_at.has_value()) {
        set.set("completed_at", input.completed_at.value());
    } else if (input.stage.has_value()) {
        const bool stored_empty = !existing->completed_at.has_value() || existing->completed_at->empty();
        if (tpl->is_closing_stage(input.stage.value())) {
            if (stored_empty) set.set("completed_at", now);
        } else if (!stored_empty) {
            set.set("completed_at", nullptr);
        }
    }
    // updated_at is always set, so even an update that changes nothing else moves the project to
    // the top of the lists.
    set.clearable("archived_at", input.archived_at).set("updated_at", now);
    TRY(set.update_by_id(conn, "\"Project\"", input.id));
    auto changed = read_one(conn, kSelectById, input.id);
    if (!changed) return changed.error();
    TRY(tx->commit());
    return changed;
}

// Marks the project and its live ProjectContact rows with the same time. An already deleted
// project changes nothing, and the call still succeeds.
Result<void> remove(db::Connection& conn, const std::string& id) {
    const std::string now = timeutil::now_text();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(conn.execute("UPDATE \"Project\" SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
                     {now, id}));
    TRY(conn.execute("UPDATE \"ProjectContact\" SET deleted_at = ?1 WHERE project_id = ?2 AND deleted_at IS NULL",
                     {now, id}));
    return tx->commit();
}

// {"actions": {"total", "inbox", "open", "waiting", "done"}, "events": {"total", "coming"}}.
void to_json(jsonutil::OJson& j, const LinkedCounts& c) {
    j = jsonutil::OJson::object();
    j["actions"] = {
        {"total", c.actions}, {"inbox", c.inbox}, {"open", c.open}, {"waiting", c.waiting}, {"done", c.done}};
    j["events"] = {{"total", c.events}, {"coming", c.coming}};
}

void to_json(jsonutil::OJson& j, const Page& p) {
    using jsonutil::OJson;
    // The cursor is null when the page has no rows.
    j = OJson{{"items", p.items},
              {"has_more", p.has_more},
              {"cursor", p.next_cursor ? OJson(*p.next_cursor) : OJson(nullptr)}};
}

void to_json(jsonutil::OJson& j, const ListCounts& c) {
    using jsonutil::OJson;
    OJson templates = OJson::object();
    // Template names become object keys; the empty key holds projects without a template.
    for (const auto& [name, n] : c.by_template) templates[name] = n;
    j = OJson{{"all", c.all},
              {"active", c.active},
              {"done", c.done},
              {"templates", std::move(templates)},
              {"matching", c.matching}};
}

}  // namespace business::project
