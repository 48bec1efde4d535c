#include "business/search.hpp"

#include "business/action.hpp"
#include "business/contact.hpp"
#include "business/event.hpp"
#include "business/interaction.hpp"
#include "business/note.hpp"
#include "business/project.hpp"
#include "storage/search_index.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace business::search {

namespace {

enum class Kind { contacts, interactions, events, actions, projects, notes };

// The statement of a kind is its head (its columns, the searched table,
// the joins that name a row's contact and project, the match), the
// archived condition when archived rows are left out, the narrowing to the
// index's candidates when the index is used, its deleted condition and its
// order.  Every fragment is a fixed text; the narrowing only adds a
// condition, so the rows, their order and the limit are those of the plain
// statement.  A join finds at most one row (by id), so a count needs none.
struct Head {
    const char* columns;
    const char* table;
    const char* joins;
    const char* match;
};

Head head(Kind k) {
    switch (k) {
        case Kind::contacts:
            return {"*", "Contact", "",
                    " WHERE user_id = ?1 AND (nickname LIKE ?2 OR name LIKE ?2 OR company LIKE ?2 OR email LIKE ?2 OR "
                    "phone LIKE ?2)"};
        case Kind::interactions:
            return {
                "Interaction.id, Interaction.user_id, Interaction.contact_id, Interaction.action_id, "
                "Interaction.event_id, Interaction.occurred_at, Interaction.channel, Interaction.summary, "
                "Interaction.source, Interaction.source_ref, Interaction.created_at, Interaction.deleted_at, "
                "c.nickname AS contact_nickname",
                "Interaction",
                " LEFT JOIN \"Contact\" c ON c.id = Interaction.contact_id AND c.user_id = Interaction.user_id",
                " WHERE Interaction.user_id = ?1 AND Interaction.summary LIKE ?2"};
        case Kind::events:
            return {
                "Event.id, Event.user_id, Event.title, Event.event_type, Event.start_at, Event.end_at, "
                "Event.location, Event.contact_id, Event.project_id, Event.reminder_lead_minutes, "
                "Event.archived_at, Event.created_at, Event.updated_at, Event.deleted_at, c.nickname AS "
                "contact_nickname, p.title AS project_title",
                "Event",
                " LEFT JOIN \"Contact\" c ON c.id = Event.contact_id AND c.user_id = Event.user_id LEFT JOIN "
                "\"Project\" p ON p.id = Event.project_id AND p.user_id = Event.user_id",
                " WHERE Event.user_id = ?1 AND (Event.title LIKE ?2 OR Event.location LIKE ?2)"};
        case Kind::actions:
            return {
                "Action.id, Action.user_id, Action.title, Action.status, Action.priority, Action.category, "
                "Action.due_at, Action.contact_id, Action.project_id, Action.completed_at, Action.archived_at, "
                "Action.created_at, Action.updated_at, Action.deleted_at, c.nickname AS contact_nickname, "
                "p.title AS project_title",
                "Action",
                " LEFT JOIN \"Contact\" c ON c.id = Action.contact_id AND c.user_id = Action.user_id LEFT JOIN "
                "\"Project\" p ON p.id = Action.project_id AND p.user_id = Action.user_id",
                " WHERE Action.user_id = ?1 AND (Action.title LIKE ?2 OR Action.category LIKE ?2)"};
        case Kind::projects:
            return {
                "id, user_id, title, template, stage, start_at, due_at, completed_at, archived_at, created_at, "
                "updated_at, deleted_at",
                "\"Project\"", "", " WHERE user_id = ?1 AND (title LIKE ?2)"};
        case Kind::notes:
            return {
                "id, user_id, title, substr(body, 1, 200) AS body, archived_at, created_at, updated_at, "
                "imported_from, imported_at, deleted_at",
                "Note", "", " WHERE user_id = ?1 AND (title LIKE ?2 OR body LIKE ?2)"};
    }
    return {"", "", "", ""};
}

// Contacts and interactions are never filtered by archived state.
const char* archived_condition(Kind k) {
    switch (k) {
        case Kind::contacts:
        case Kind::interactions:
            return "";
        case Kind::events:
            return " AND Event.archived_at IS NULL";
        case Kind::actions:
            return " AND Action.archived_at IS NULL";
        case Kind::projects:
        case Kind::notes:
            return " AND archived_at IS NULL";
    }
    return "";
}

// A kind's searched table, its index table and how its statement names
// the table's rowid.
struct IndexNames {
    const char* table;
    const char* index;
    const char* rowid;
    const char* order;  // the order index (search_index.hpp)
};

IndexNames index_names(Kind k) {
    switch (k) {
        case Kind::contacts:
            return {"Contact", "perf_search_contact", "Contact.rowid", "perf_search_order_contact"};
        case Kind::interactions:
            return {"Interaction", "perf_search_interaction", "Interaction.rowid", "perf_search_order_interaction"};
        case Kind::events:
            return {"Event", "perf_search_event", "Event.rowid", "perf_search_order_event"};
        case Kind::actions:
            return {"Action", "perf_search_action", "Action.rowid", "perf_search_order_action"};
        case Kind::projects:
            return {"Project", "perf_search_project", "\"Project\".rowid", "perf_search_order_project"};
        case Kind::notes:
            return {"Note", "perf_search_note", "Note.rowid", "perf_search_order_note"};
    }
    return {"", "", "", ""};
}

// The narrowing of a kind's statement to its candidates: the index's
// answer to the index query ?4 when `matched`, and the kind's rows not
// indexed yet when `pending`.
std::string narrowing(Kind k, bool matched, bool pending) {
    const IndexNames n = index_names(k);
    std::string from_index = std::string("SELECT rowid FROM ") + n.index + " WHERE " + n.index + " MATCH ?4";
    std::string from_pending =
        std::string("SELECT \"row\" FROM perf_search_pending WHERE \"kind\" = '") + n.table + "'";
    std::string inner = matched && pending ? from_index + " UNION ALL " + from_pending
                        : matched          ? from_index
                                           : from_pending;
    return std::string(" AND ") + n.rowid + " IN (" + inner + ")";
}

// The count of the index's candidates for a query ?1, up to ?2.
std::string candidates_sql(Kind k) {
    const IndexNames n = index_names(k);
    return std::string("SELECT COUNT(*) FROM (SELECT rowid FROM ") + n.index + " WHERE " + n.index +
           " MATCH ?1 LIMIT ?2)";
}

// The index's terms (trigrams) from ?1 up to ?2 with their row counts.
std::string terms_sql(Kind k) {
    return std::string("SELECT term, doc FROM ") + index_names(k).index + "_terms WHERE term >= ?1 AND term < ?2";
}

// The count of the kind's pending rows, up to ?1.
std::string pending_sql(Kind k) {
    return std::string("SELECT COUNT(*) FROM (SELECT 1 FROM perf_search_pending WHERE \"kind\" = '") +
           index_names(k).table + "' LIMIT ?1)";
}

// Each kind's order, by the instant a time names whatever offset it carries
// ("…Z" or "…+08:00" from an import or a sync); a time that names none
// stands where its text did among the missing ones.  The instant is spelled
// as the kind's order index holds it (search_index::instant_of), so a plain
// statement walks that index and stops at its limit.
std::string order(Kind k) {
    const auto by = [](const char* column, const char* direction) {
        return search_index::instant_of(column) + " " + direction + ", " + column + " " + direction;
    };
    switch (k) {
        case Kind::contacts:
        case Kind::projects:
        case Kind::notes:
            return " ORDER BY " + by("updated_at", "DESC");
        case Kind::interactions:
            return " ORDER BY " + by("Interaction.occurred_at", "DESC");
        case Kind::events:
            // Ascending with the missing instants last.
            return " ORDER BY " + search_index::instant_of("Event.start_at") + " IS NULL, " +
                   by("Event.start_at", "ASC");
        case Kind::actions:
            // Ascending with the missing instants first, as SQLite puts them.
            return " ORDER BY " + by("Action.due_at", "ASC");
    }
    return "";
}

const char* deleted_condition(Kind k) {
    switch (k) {
        case Kind::contacts:
        case Kind::projects:
        case Kind::notes:
            return " AND deleted_at IS NULL";
        case Kind::interactions:
            return " AND Interaction.deleted_at IS NULL";
        case Kind::events:
            return " AND Event.deleted_at IS NULL";
        case Kind::actions:
            return " AND Action.deleted_at IS NULL";
    }
    return "";
}

// How a statement reads its kind: the first rows in the kind's order (the
// plain statement walks the order index, named, since a planner without
// statistics prefers any index on the user and sorts every row), the few candidates of a narrowed
// statement by their rowids and then sorted (never a walk of the whole order
// index testing each row against the candidates, which a planner without
// statistics may choose), or every matching row counted in table order
// (or by rowid), without the joins.
enum class Reading { first_rows, first_rows_unnamed, candidates, counted };

std::string statement(Kind k, bool include_archived, Reading reading, bool matched, bool pending) {
    const Head h = head(k);
    std::string sql =
        reading == Reading::counted ? std::string("SELECT COUNT(*) AS n") : std::string("SELECT ") + h.columns;
    sql += std::string(" FROM ") + h.table;
    if (reading == Reading::first_rows)
        sql += std::string(" INDEXED BY \"") + index_names(k).order + "\"";
    else if (reading != Reading::first_rows_unnamed)
        sql += " NOT INDEXED";
    if (reading != Reading::counted) sql += h.joins;
    sql += h.match;
    if (!include_archived) sql += archived_condition(k);
    if (matched || pending) sql += narrowing(k, matched, pending);
    sql += deleted_condition(k);
    if (reading != Reading::counted) sql += order(k) + " LIMIT ?3";
    return sql;
}

// ---- planning --------------------------------------------------------------

// The literal pieces of the pattern: the query's text between the LIKE
// wildcards "%" and "_".  LIKE reads the pattern only up to a NUL character.
std::vector<std::string_view> literal_runs(std::string_view query) {
    query = query.substr(0, query.find('\0'));
    std::vector<std::string_view> runs;
    size_t start = 0;
    for (size_t i = 0; i <= query.size(); ++i) {
        if (i == query.size() || query[i] == '%' || query[i] == '_') {
            if (i > start) runs.push_back(query.substr(start, i - start));
            start = i + 1;
        }
    }
    return runs;
}

// A text as one phrase of the index's query language.
std::string phrase(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// The index's own case folding of a short text, when it is known without
// asking the index: ASCII letters are lowered; characters without case
// (CJK ideographs and symbols, kana, Hangul, punctuation, digits) stay.  Any
// other character: nullopt (the search then does without the index).
std::optional<std::string> fold_short(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            ++i;
            continue;
        }
        const utf8::Char ch = utf8::decode(text, i);
        if (!ch.valid) return std::nullopt;
        const char32_t cp = ch.cp;
        bool caseless = (cp >= 0x2000 && cp <= 0x206F) ||  // general punctuation
                        (cp >= 0x3000 && cp <= 0x30FF) ||  // CJK symbols, kana
                        (cp >= 0x3400 && cp <= 0x4DBF) ||  // CJK extension A
                        (cp >= 0x4E00 && cp <= 0x9FFF) ||  // CJK unified ideographs
                        (cp >= 0xAC00 && cp <= 0xD7AF) ||  // Hangul syllables
                        (cp >= 0xF900 && cp <= 0xFAFF) ||  // CJK compatibility ideographs
                        (cp >= 0xFF01 && cp <= 0xFF20) ||  // full-width punctuation and digits
                        (cp >= 0xFF3B && cp <= 0xFF40) || (cp >= 0xFF5B && cp <= 0xFFEF) ||
                        (cp >= 0x20000 && cp <= 0x3FFFF);  // CJK extensions B and later
        if (!caseless) return std::nullopt;
        out.append(text.substr(i, ch.len));
        i += ch.len;
    }
    return out;
}

// Beyond this many candidates for the first page, walking the kind in its
// order and stopping at the limit is the quicker way.
int64_t candidate_cap(int64_t limit) { return std::max<int64_t>(2000, limit * 100); }
constexpr size_t kMaxShortTerms = 256;

// How one kind is searched: by its plain statement, narrowed to the
// candidates, or not at all (the index shows that no row can match, and no
// row is waiting to be indexed).  The candidates are the index's answer to
// `match` (none when it is empty) and, when `pending`, the rows not
// indexed yet.
struct Plan {
    enum class Way { plain, narrowed, nothing } way = Way::plain;
    std::string match;
    bool pending = false;
};

// The index query for a run of one or two characters: every term that
// starts with it (each value ends with two padding characters, so every
// character of it starts a term).  plain when there are too many.
Result<Plan> short_plan(db::Connection& conn, Kind k, std::string_view run, int64_t cap) {
    auto folded = fold_short(run);
    if (!folded) return Plan{};
    auto st = conn.prepare(terms_sql(k));
    if (!st) return st.error();
    const std::string upper = *folded + "\xF4\x90";  // above every character
    TRY(st->bind_all({*folded, upper}));
    Plan p;
    int64_t rows = 0;
    size_t terms = 0;
    bool too_many = false;
    TRY(db::for_each_row(*st, [&](const db::Statement& row) {
        std::optional<int64_t> doc;
        std::optional<std::string> term;
        db::RowReader(row).lenient_integer("doc", doc).lenient_text("term", term);
        rows += doc.value_or(0);
        if (++terms > kMaxShortTerms || (cap > 0 && rows > cap)) {
            too_many = true;
            return false;
        }
        if (!p.match.empty()) p.match += " OR ";
        p.match += phrase(term.value_or(""));
        return true;
    }));
    if (too_many) return Plan{};
    p.way = terms == 0 ? Plan::Way::nothing : Plan::Way::narrowed;
    return p;
}

// The plan from the index alone, with at most `cap` candidates (0: any).
Result<Plan> plan_indexed(db::Connection& conn, Kind k, const std::vector<std::string_view>& runs, int64_t cap) {
    Plan p;
    std::string_view best_short;
    for (auto r : runs) {
        if (utf8::count(r) >= 3) {
            if (!p.match.empty()) p.match += " AND ";
            p.match += phrase(r);
        } else if (r.size() > best_short.size()) {
            best_short = r;
        }
    }
    if (p.match.empty()) return short_plan(conn, k, best_short, cap);
    p.way = Plan::Way::narrowed;
    if (cap > 0) {
        auto n = conn.query_int(candidates_sql(k), {p.match, cap + 1});
        if (!n) return n.error();
        if (*n > cap) return Plan{};
    }
    return p;
}

Result<Plan> plan_kind(db::Connection& conn, Kind k, const std::vector<std::string_view>& runs, int64_t limit) {
    if (limit == 0 || runs.empty()) return Plan{};
    int64_t cap = limit < 0 ? 0 : candidate_cap(limit);  // 0: every matching row is asked for
    // Rows written by a pull and not indexed yet are candidates whatever
    // the index says; when they alone pass the cap, the plain walk is quicker.
    auto waiting = conn.query_int(pending_sql(k), {cap > 0 ? cap + 1 : int64_t{-1}});
    if (!waiting) return waiting.error();
    if (cap > 0 && *waiting > cap) return Plan{};
    if (cap > 0) {
        cap -= *waiting;
        if (cap == 0) return Plan{};
    }
    auto planned = plan_indexed(conn, k, runs, cap);
    if (!planned) return planned.error();
    if (*waiting == 0 || planned->way == Plan::Way::plain) return planned;
    planned->pending = true;
    planned->way = Plan::Way::narrowed;
    return planned;
}

// The kind's statement for its plan (kept in `plan`); none when the plan
// finds that no row can match.  A statement with LIMIT ?3 for the first
// rows, without when counted.
Result<std::optional<std::string>> planned_sql(db::Connection& conn, Kind kind, bool include_archived, int64_t limit,
                                               bool counted, const std::vector<std::string_view>& runs, Plan& plan) {
    auto planned = plan_kind(conn, kind, runs, limit);
    if (!planned) return planned.error();
    plan = std::move(*planned);
    if (plan.way == Plan::Way::nothing) return std::optional<std::string>();
    const bool narrowed = plan.way == Plan::Way::narrowed;
    const Reading reading = counted ? Reading::counted : narrowed ? Reading::candidates : Reading::first_rows;
    return std::optional<std::string>(
        statement(kind, include_archived, reading, narrowed && !plan.match.empty(), plan.pending));
}

// The values of a planned statement: the user, the pattern, the limit
// when it has one, and the index query when it asks the index.
std::vector<db::Value> planned_values(const Plan& plan, const std::string& user_id, const std::string& pattern,
                                      std::optional<int64_t> limit) {
    std::vector<db::Value> values = {user_id, pattern};
    const bool matched = plan.way == Plan::Way::narrowed && !plan.match.empty();
    if (limit || matched) values.emplace_back(limit ? db::Value(*limit) : db::Value());
    if (matched) values.emplace_back(plan.match);
    return values;
}

// Every row the kind's search without a limit would return, counted.
Result<int64_t> count_kind(db::Connection& conn, Kind kind, bool include_archived, const std::string& user_id,
                           const std::string& pattern, const std::vector<std::string_view>& runs) {
    Plan plan;
    TRY_ASSIGN(auto sql, planned_sql(conn, kind, include_archived, -1, true, runs, plan));
    if (!sql) return int64_t{0};
    auto st = conn.prepare(*sql);
    if (!st) return st.error();
    TRY(st->bind_all(planned_values(plan, user_id, pattern, std::nullopt)));
    TRY(st->step());
    return st->integer("n");
}

template <class T, class Reader>
Result<void> run_kind(db::Connection& conn, Kind kind, bool include_archived, const std::string& user_id,
                      const std::string& pattern, int64_t limit, const std::vector<std::string_view>& runs, Reader read,
                      std::vector<T>& out) {
    Plan plan;
    TRY_ASSIGN(auto sql, planned_sql(conn, kind, include_archived, limit, false, runs, plan));
    if (!sql) return success();
    auto st = conn.prepare(*sql);
    if (!st && plan.way == Plan::Way::plain) {
        // The order index is made at every start; should it be gone, the
        // same rows come sorted.
        st = conn.prepare(statement(kind, include_archived, Reading::first_rows_unnamed, false, false));
    }
    if (!st) return st.error();
    TRY(st->bind_all(planned_values(plan, user_id, pattern, limit)));
    // An unreadable row is skipped.
    TRY_ASSIGN(auto items, db::collect_rows<T>(*st, read));
    out.insert(out.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    return success();
}

}  // namespace

Result<models::SearchResults> search(db::Connection& conn, const std::string& user_id, const std::string& query,
                                     std::optional<int64_t> limit, bool include_archived) {
    const std::string pattern = "%" + query + "%";
    const int64_t n = limit.value_or(kDefaultLimit);
    const auto runs = literal_runs(query);
    models::SearchResults r;
    TRY(run_kind(conn, Kind::contacts, include_archived, user_id, pattern, n, runs, contact::row_to_listed_contact,
                 r.contacts));
    TRY(run_kind(conn, Kind::interactions, include_archived, user_id, pattern, n, runs, interaction::row_to_interaction,
                 r.interactions));
    TRY(run_kind(conn, Kind::events, include_archived, user_id, pattern, n, runs, event::row_to_event, r.events));
    TRY(run_kind(conn, Kind::actions, include_archived, user_id, pattern, n, runs, action::row_to_action, r.actions));
    TRY(run_kind(conn, Kind::projects, include_archived, user_id, pattern, n, runs, project::row_to_project,
                 r.projects));
    TRY(run_kind(conn, Kind::notes, include_archived, user_id, pattern, n, runs, note::row_to_note, r.notes));
    return r;
}

void to_json(jsonutil::OJson& j, const SearchCounts& c) {
    j = jsonutil::OJson::object();
    j["contacts"] = c.contacts;
    j["interactions"] = c.interactions;
    j["events"] = c.events;
    j["actions"] = c.actions;
    j["projects"] = c.projects;
    j["notes"] = c.notes;
}

Result<SearchCounts> count(db::Connection& conn, const std::string& user_id, const std::string& query,
                           bool include_archived) {
    const std::string pattern = "%" + query + "%";
    const auto runs = literal_runs(query);
    SearchCounts c;
    const std::pair<Kind, int64_t*> kinds[] = {{Kind::contacts, &c.contacts}, {Kind::interactions, &c.interactions},
                                               {Kind::events, &c.events},     {Kind::actions, &c.actions},
                                               {Kind::projects, &c.projects}, {Kind::notes, &c.notes}};
    for (auto [kind, out] : kinds) {
        TRY_ASSIGN(*out, count_kind(conn, kind, include_archived, user_id, pattern, runs));
    }
    return c;
}

}  // namespace business::search
