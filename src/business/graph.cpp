/*
 * Builds a one-level relation graph around one of a user's entities and writes it as JSON.
 * entity_graph finds the entity's kind in kTypes, loads the centre row, then runs that kind's
 * expand function. Through Builder, that function appends one neighbour node and one
 * centre-to-neighbour edge per related row. Multi-row relations go through Builder::list, single
 * foreign keys through link_row and Builder::target. The to_json overloads share templates over a
 * copy-or-move tag, so the same writers serve a borrowed response and one handed over whole.
 */
#include "business/graph.hpp"

#include <array>
#include <type_traits>
#include <utility>

#include "util/utf8.hpp"

namespace business::graph {

namespace {

// One writer for copies and moves: a response handed over whole (the
// command's answer) gives its texts up instead of copying 500 of them.
template <class Text>
Text&& pass(Text& t, std::true_type) {
    // Returns an rvalue reference, so the JSON assignment it feeds moves the string out and leaves
    // the source text moved-from.
    return std::move(t);
}
template <class Text>
const Text& pass(Text& t, std::false_type) {
    // Returns a const reference, so the assignment copies and the source stays intact.
    return t;
}

// subtitle is written only when present; is_center is a bool and bypasses pass.
template <class Node, class Move>
void write_node(jsonutil::OJson& j, Node& n, Move move) {
    j = jsonutil::OJson::object();
    j["id"] = pass(n.id, move);
    j["entity_type"] = pass(n.entity_type, move);
    j["label"] = pass(n.label, move);
    if (n.subtitle) j["subtitle"] = pass(*n.subtitle, move);
    j["is_center"] = n.is_center;
}

template <class Edge, class Move>
void write_edge(jsonutil::OJson& j, Edge& e, Move move) {
    j = jsonutil::OJson::object();
    j["from_type"] = pass(e.from_type, move);
    j["from_id"] = pass(e.from_id, move);
    j["to_type"] = pass(e.to_type, move);
    j["to_id"] = pass(e.to_id, move);
    j["relation"] = pass(e.relation, move);
    // The label key is left out when absent, and push_neighbor always builds edges without one.
    if (e.label) j["label"] = pass(*e.label, move);
}

template <class Response, class Move>
void write_response(jsonutil::OJson& j, Response& r, Move move) {
    j = jsonutil::OJson::object();
    j["center_type"] = pass(r.center_type, move);
    j["center_id"] = pass(r.center_id, move);
    j["depth"] = r.depth;
    // Builds each array in place: reserve sizes it once, and every element is written straight
    // into its emplace_back slot with the same copy-or-move tag as the fields.
    auto list = [&](auto& items, auto write) {
        jsonutil::OJson out = jsonutil::OJson::array();
        auto& array = out.get_ref<jsonutil::OJson::array_t&>();
        array.reserve(items.size());
        for (auto& item : items) write(array.emplace_back(), item, move);
        return out;
    };
    j["nodes"] = list(r.nodes, [](jsonutil::OJson& o, auto& n, Move m) { write_node(o, n, m); });
    j["edges"] = list(r.edges, [](jsonutil::OJson& o, auto& e, Move m) { write_edge(o, e, m); });
}

}  // namespace

// With a const argument Node deduces as const, so pass copies every text; only the rvalue response
// overload below moves.
void to_json(jsonutil::OJson& j, const EntityGraphNode& n) { write_node(j, n, std::false_type()); }
void to_json(jsonutil::OJson& j, const EntityGraphEdge& e) { write_edge(j, e, std::false_type()); }
void to_json(jsonutil::OJson& j, const EntityGraphResponse& r) { write_response(j, r, std::false_type()); }
// r is an lvalue inside, so write_response takes it by reference and moves out its texts and those
// of every node and edge, leaving the caller's response with moved-from strings.
void to_json(jsonutil::OJson& j, EntityGraphResponse&& r) { write_response(j, r, std::true_type()); }

namespace {

// ---- Reading rows ----------------------------------------------------------
//
// Every statement names its columns: "id" and "label" for a neighbour or
// the centre, "label" for a label lookup, the link columns by their own
// names.  A label is text or NULL; any other kind makes the row unreadable.

struct Row {
    std::string id;
    std::optional<std::string> label;
};

// id is required text and label optional; finish yields either the row or the reader's error.
Result<Row> read_row(const db::Statement& row) {
    Row r;
    db::RowReader read(row);
    read.text("id", r.id).opt_text("label", r.label);
    return read.finish(std::move(r));
}

// A list section: every row of (id, label); unreadable rows are skipped, a
// failing statement fails the section.
Result<std::vector<Row>> list_rows(db::Connection& conn, const char* sql, const std::string& p1,
                                   const std::string& p2) {
    TRY_ASSIGN(auto st, conn.prepare_cached(sql));
    // p1 binds to ?1 and p2 to ?2, so callers choose the order.
    TRY(st->bind_all({p1, p2}));
    return db::collect_rows<Row>(*st, read_row);
}

// A label lookup: none when no row; the row's label (NULL as absent) otherwise.
Result<std::optional<std::optional<std::string>>> label_lookup(db::Connection& conn, const char* sql,
                                                               const std::string& id, const std::string& user_id) {
    TRY_ASSIGN(auto st, conn.prepare_cached(sql));
    TRY(st->bind_all({id, user_id}));
    using Out = std::optional<std::optional<std::string>>;
    auto label = db::first_row(*st, [](const db::Statement& row) { return row.opt_text("label"); });
    // There are two levels of absence: the outer one means no row (first_row's not_found turned
    // into an empty result), the inner one a NULL label. Any other failure is returned as an
    // error.
    if (!label) return label.error().is_not_found() ? Result<Out>(Out()) : Result<Out>(label.error());
    return Out(std::move(*label));
}

// A link-row lookup: the centre's own link columns, each optional text; no
// row leaves them all absent.
template <size_t N>
Result<std::array<std::optional<std::string>, N>> link_row(db::Connection& conn, const char* sql,
                                                           const std::array<const char*, N>& columns,
                                                           const std::string& id, const std::string& user_id) {
    TRY_ASSIGN(auto st, conn.prepare_cached(sql));
    TRY(st->bind_all({id, user_id}));
    std::array<std::optional<std::string>, N> out;
    Result<void> read = success();
    // Only the first row is read because the callback returns false. The reader's status is
    // carried out in read, since the callback returns a bool, so an unreadable column fails the
    // call after the loop.
    TRY(db::for_each_row(*st, [&](const db::Statement& row) {
        db::RowReader r(row);
        for (size_t i = 0; i < N; ++i) r.opt_text(columns[i], out[i]);
        read = r.status();
        return false;
    }));
    TRY(read);
    return out;
}

// ---- The fixed statements --------------------------------------------------

enum class Type { tag, note, event, action, contact, project, interaction };

// One row per kind: word is the type name used in requests and responses, and center_sql selects
// the centre's id and label by ?1 id and ?2 user.
struct TypeInfo {
    Type type;
    const char* word;
    const char* center_sql;
    const char* label_sql;  // label lookup as a neighbour (none for tag and note)
    const char* notes_sql;  // the note section as a centre (none for tag and note)
};

// Entries must stay in Type's order, because info indexes this array by the enum's value. Tag and
// note carry no label_sql and no notes_sql, so expand_note skips links to them and only the other
// five kinds list notes.
constexpr TypeInfo kTypes[] = {
    {Type::tag, "tag", "SELECT id, name AS label FROM \"Tag\" WHERE deleted_at IS NULL AND id = ?1 AND user_id = ?2",
     nullptr, nullptr},
    {Type::note, "note",
     "SELECT id, title AS label FROM \"Note\" WHERE id = ?1 AND user_id = ?2 AND deleted_at IS "
     "NULL",
     nullptr, nullptr},
    {Type::event, "event",
     "SELECT id, title AS label FROM \"Event\" WHERE id = ?1 AND user_id = ?2 AND deleted_at "
     "IS NULL",
     "SELECT title AS label FROM \"Event\" WHERE id = ?1 AND user_id = ?2 AND deleted_at IS "
     "NULL",
     "SELECT n.id AS id, n.title AS label FROM \"NoteEntity\" ne JOIN \"Note\" n ON n.id = ne.note_id WHERE "
     "ne.entity_type = "
     "'event' AND ne.entity_id = ?1 AND ne.user_id = ?2 AND ne.deleted_at IS NULL AND "
     "n.deleted_at IS NULL"},
    {Type::action, "action",
     "SELECT id, title AS label FROM \"Action\" WHERE id = ?1 AND user_id = ?2 AND deleted_at "
     "IS NULL",
     "SELECT title AS label FROM \"Action\" WHERE id = ?1 AND user_id = ?2 AND deleted_at IS "
     "NULL",
     "SELECT n.id AS id, n.title AS label FROM \"NoteEntity\" ne JOIN \"Note\" n ON n.id = ne.note_id WHERE "
     "ne.entity_type = "
     "'action' AND ne.entity_id = ?1 AND ne.user_id = ?2 AND ne.deleted_at IS NULL AND "
     "n.deleted_at IS NULL"},
    {Type::contact, "contact",
     "SELECT id, nickname AS label FROM \"Contact\" WHERE id = ?1 AND user_id = ?2 AND "
     "deleted_at IS "
     "NULL",
     "SELECT nickname AS label FROM \"Contact\" WHERE id = ?1 AND user_id = ?2 AND deleted_at "
     "IS NULL",
     "SELECT n.id AS id, n.title AS label FROM \"NoteEntity\" ne JOIN \"Note\" n ON n.id = ne.note_id WHERE "
     "ne.entity_type = "
     "'contact' AND ne.entity_id = ?1 AND ne.user_id = ?2 AND ne.deleted_at IS NULL AND "
     "n.deleted_at IS NULL"},
    {Type::project, "project",
     "SELECT id, title AS label FROM \"Project\" WHERE id = ?1 AND user_id = ?2 AND deleted_at "
     "IS "
     "NULL",
     "SELECT title AS label FROM \"Project\" WHERE id = ?1 AND user_id = ?2 AND deleted_at IS "
     "NULL",
     "SELECT n.id AS id, n.title AS label FROM \"NoteEntity\" ne JOIN \"Note\" n ON n.id = ne.note_id WHERE "
     "ne.entity_type = "
     "'project' AND ne.entity_id = ?1 AND ne.user_id = ?2 AND ne.deleted_at IS NULL AND "
     "n.deleted_at IS NULL"},
    {Type::interaction, "interaction",
     "SELECT id, summary AS label FROM \"Interaction\" WHERE deleted_at IS NULL AND id = ?1 AND user_id = ?2",
     "SELECT summary AS label FROM \"Interaction\" WHERE deleted_at IS NULL AND id = ?1 AND user_id = ?2",
     "SELECT n.id AS id, n.title AS label FROM \"NoteEntity\" ne JOIN \"Note\" n ON n.id = ne.note_id WHERE "
     "ne.entity_type = "
     "'interaction' AND ne.entity_id = ?1 AND ne.user_id = ?2 AND ne.deleted_at IS NULL AND "
     "n.deleted_at IS NULL"},
};

// Matches the word exactly, case included; an unknown word gives nullptr, which entity_graph
// answers with no graph and expand_note skips.
const TypeInfo* find_type(std::string_view word) {
    for (const auto& t : kTypes)
        if (word == t.word) return &t;
    return nullptr;
}

// There is no bounds check; every Type value has an entry only while kTypes keeps the enum's
// order.
const TypeInfo& info(Type t) { return kTypes[static_cast<int>(t)]; }

// label_or puts these in place of a missing or blank label, and each section below picks which one
// applies.
constexpr const char* kUntitled = "(untitled)";
constexpr const char* kUnnamed = "(unnamed)";
constexpr const char* kNoSummary = "(no summary)";
// These are the columns event and action rows use to point at their contact and project; index 0
// is the contact, 1 the project.
constexpr std::array kWorkLinks{"contact_id", "project_id"};

// Building one response: the centre and the helpers every expansion uses.
struct Builder {
    // Every member refers into entity_graph's locals, so a Builder must not outlive that call;
    // center_id is the requested id, used as every edge's from_id.
    db::Connection& conn;
    const std::string& user_id;
    const std::string& center_id;
    const char* center_word;
    EntityGraphResponse& response;

    // Every neighbour gets an edge from the centre, with the centre's word as from_type and no
    // label; nothing checks whether the node was already pushed.
    void push(const char* type, const std::string& id, std::string label, const char* relation) {
        push_neighbor(response, type, id, std::move(label), std::nullopt, center_word, center_id, relation);
    }

    // A list section with ?1 = centre id and ?2 = user id (or swapped).
    Result<void> list(const char* sql, const char* type, const char* relation, const char* fallback,
                      bool user_first = false) {
        // user_first swaps the binding for statements whose ?1 is the user id, as the sections
        // joined through Interaction use.
        auto rows = user_first ? list_rows(conn, sql, user_id, center_id) : list_rows(conn, sql, center_id, user_id);
        if (!rows) return rows.error();
        for (auto& r : *rows) push(type, r.id, label_or(r.label, fallback), relation);
        return success();
    }

    // A label lookup of a link target; no row means no neighbour.  With no
    // fallback the label is taken as read.
    Result<void> target(const std::optional<std::string>& id, Type type, const char* relation, const char* fallback) {
        // An absent id (a NULL foreign key) adds nothing and runs no query.
        if (!id) return success();
        auto label = label_lookup(conn, info(type).label_sql, *id, user_id);
        if (!label) return label.error();
        // No row means the target is deleted or belongs to another user, so it is left out of the
        // graph instead of shown with a fallback.
        if (!*label) return success();
        // Without a fallback a NULL label becomes an empty string and blanks are kept; with one,
        // label_or trims and substitutes.
        std::string text = fallback ? label_or(**label, fallback) : (**label).value_or(std::string());
        push(info(type).word, *id, std::move(text), relation);
        return success();
    }
};

Result<void> expand_tag(Builder& b) {
    // A tag's neighbours are its live contacts through live ContactTag rows; a contact with a
    // missing or blank nickname shows as kUntitled.
    return b.list(
        "SELECT c.id AS id, c.nickname AS label FROM \"ContactTag\" ct JOIN \"Contact\" c ON c.id = ct.contact_id "
        "WHERE ct.tag_id "
        "= ?1 AND ct.user_id = ?2 AND ct.deleted_at IS NULL AND c.deleted_at IS NULL",
        "contact", "tag_member", kUntitled);
}

Result<void> expand_note(Builder& b) {
    struct Link {
        std::string type;
        std::optional<std::string> target;
    };
    TRY_ASSIGN(auto st, b.conn.prepare_cached(
                            "SELECT entity_type, entity_id FROM \"NoteEntity\" WHERE note_id = ?1 AND user_id = ?2 AND "
                            "deleted_at IS NULL"));
    TRY(st->bind_all({b.center_id, b.user_id}));
    TRY_ASSIGN(auto links, db::collect_rows<Link>(*st, [](const db::Statement& row) {
                   Link l;
                   db::RowReader r(row);
                   r.text("entity_type", l.type).opt_text("entity_id", l.target);
                   return r.finish(std::move(l));
               }));
    // Each NoteEntity link goes through target. Links with no entity id, with an unknown type, or
    // to a tag or note are skipped, and a target with no live row adds nothing.
    for (const auto& link : links) {
        if (!link.target) continue;
        const TypeInfo* t = find_type(link.type);
        if (t == nullptr || t->label_sql == nullptr) continue;
        TRY(b.target(link.target, t->type, "note_mentions", kUntitled));
    }
    return success();
}

Result<void> expand_event(Builder& b) {
    // No row leaves both ids absent, so a missing event row adds no contact or project here.
    auto links = link_row(b.conn, "SELECT contact_id, project_id FROM \"Event\" WHERE id = ?1 AND user_id = ?2",
                          kWorkLinks, b.center_id, b.user_id);
    if (!links) return links.error();
    TRY(b.target((*links)[0], Type::contact, "event_attendee", kUnnamed));
    TRY(b.target((*links)[1], Type::project, "event_for_project", kUntitled));
    // Actions are joined to the event through live interactions that name both; the IN subquery
    // lists each action once, however many interactions share it.
    TRY(
        b.list("SELECT a.id AS id, a.title AS label FROM \"Action\" a WHERE a.user_id = ?1 AND "
               "a.deleted_at IS NULL AND a.id IN (SELECT action_id FROM \"Interaction\" WHERE deleted_at IS NULL AND "
               "event_id = ?2 AND action_id IS NOT NULL)",
               "action", "action_in_event", kUntitled, /*user_first=*/true));
    TRY(b.list(
        "SELECT id, summary AS label FROM \"Interaction\" WHERE deleted_at IS NULL AND event_id = ?1 AND user_id = ?2",
        "interaction", "event_has_interaction", kNoSummary));
    // notes_sql binds ?1 to the centre id and ?2 to the user, as list does by default.
    return b.list(info(Type::event).notes_sql, "note", "note_mentions", kUntitled);
}

Result<void> expand_action(Builder& b) {
    auto links = link_row(b.conn, "SELECT contact_id, project_id FROM \"Action\" WHERE id = ?1 AND user_id = ?2",
                          kWorkLinks, b.center_id, b.user_id);
    if (!links) return links.error();
    TRY(b.target((*links)[0], Type::contact, "action_assignee", kUnnamed));
    TRY(b.target((*links)[1], Type::project, "action_for_project", kUntitled));
    // Mirrors the event's action section: events that share a live interaction with this action,
    // each listed once.
    TRY(
        b.list("SELECT e.id AS id, e.title AS label FROM \"Event\" e WHERE e.user_id = ?1 AND "
               "e.deleted_at IS NULL AND e.id IN (SELECT event_id FROM \"Interaction\" WHERE deleted_at IS NULL AND "
               "action_id = ?2 AND event_id IS NOT NULL)",
               "event", "action_in_event", kUntitled, /*user_first=*/true));
    TRY(b.list(
        "SELECT id, summary AS label FROM \"Interaction\" WHERE deleted_at IS NULL AND action_id = ?1 AND user_id = ?2",
        "interaction", "action_has_interaction", kNoSummary));
    return b.list(info(Type::action).notes_sql, "note", "note_mentions", kUntitled);
}

Result<void> expand_contact(Builder& b) {
    // Projects come through live ProjectContact rows whose project is live.
    TRY(
        b.list("SELECT p.id AS id, p.title AS label FROM \"ProjectContact\" pc JOIN \"Project\" p ON p.id = "
               "pc.project_id WHERE "
               "pc.contact_id = ?1 AND pc.user_id = ?2 AND pc.deleted_at IS NULL AND "
               "p.deleted_at IS NULL",
               "project", "project_member", kUntitled));
    // Events and actions are found by their contact_id column alone, so an event naming this
    // contact only through a participant link in EntityLink does not appear.
    TRY(
        b.list("SELECT id, title AS label FROM \"Event\" WHERE contact_id = ?1 AND user_id = ?2 AND "
               "deleted_at IS NULL",
               "event", "event_attendee", kUntitled));
    TRY(
        b.list("SELECT id, title AS label FROM \"Action\" WHERE contact_id = ?1 AND user_id = ?2 AND "
               "deleted_at IS NULL",
               "action", "action_assignee", kUntitled));
    TRY(
        b.list("SELECT id, summary AS label FROM \"Interaction\" WHERE deleted_at IS NULL AND contact_id = ?1 AND "
               "user_id = ?2",
               "interaction", "has_interaction", kNoSummary));
    return b.list(info(Type::contact).notes_sql, "note", "note_mentions", kUntitled);
}

Result<void> expand_project(Builder& b) {
    // A member with a missing or blank nickname shows as kUnnamed here, while a tag's members fall
    // back to kUntitled.
    TRY(
        b.list("SELECT c.id AS id, c.nickname AS label FROM \"ProjectContact\" pc JOIN \"Contact\" c ON c.id = "
               "pc.contact_id WHERE "
               "pc.project_id = ?1 AND pc.user_id = ?2 AND pc.deleted_at IS NULL AND "
               "c.deleted_at IS NULL",
               "contact", "project_member", kUnnamed));
    TRY(
        b.list("SELECT id, title AS label FROM \"Event\" WHERE project_id = ?1 AND user_id = ?2 AND "
               "deleted_at IS NULL",
               "event", "event_for_project", kUntitled));
    TRY(
        b.list("SELECT id, title AS label FROM \"Action\" WHERE project_id = ?1 AND user_id = ?2 AND "
               "deleted_at IS NULL",
               "action", "action_for_project", kUntitled));
    return b.list(info(Type::project).notes_sql, "note", "note_mentions", kUntitled);
}

Result<void> expand_interaction(Builder& b) {
    // The three optional foreign keys are read in one row, in the array's order: contact, action,
    // event.
    auto links = link_row(b.conn,
                          "SELECT contact_id, action_id, event_id FROM \"Interaction\" WHERE deleted_at IS NULL AND "
                          "id = ?1 AND user_id = ?2",
                          std::array{"contact_id", "action_id", "event_id"}, b.center_id, b.user_id);
    if (!links) return links.error();
    // Labels of an interaction's neighbours are shown as stored.
    TRY(b.target((*links)[0], Type::contact, "interaction_with_contact", nullptr));
    TRY(b.target((*links)[1], Type::action, "interaction_via_action", nullptr));
    TRY(b.target((*links)[2], Type::event, "interaction_in_event", nullptr));
    return b.list(info(Type::interaction).notes_sql, "note", "note_mentions", kUntitled);
}

// The centre: column 0 its id, column 1 its label; none when no row counts.
Result<std::optional<Row>> load_center_node(db::Connection& conn, const char* sql, const std::string& id,
                                            const std::string& user_id) {
    TRY_ASSIGN(auto st, conn.prepare_cached(sql));
    TRY(st->bind_all({id, user_id}));
    std::optional<Row> center;
    // Unlike link_row, this callback returns a Result and does not stop early: an unreadable row
    // fails the lookup, and a later row would replace an earlier one.
    TRY(db::for_each_row(*st, [&](const db::Statement& row) -> Result<void> {
        TRY_ASSIGN(center, read_row(row));
        return success();
    }));
    return center;
}

}  // namespace

// Returns the text trimmed by utf8::trim; for example, "  Ann " gives "Ann", while NULL, "" or
// only blanks give the fallback.
std::string label_or(const std::optional<std::string>& label, std::string_view fallback) {
    if (label) {
        std::string_view t = utf8::trim(*label);
        if (!t.empty()) return std::string(t);
    }
    return std::string(fallback);
}

// Appends one non-centre node and one edge from the centre to it; nodes therefore appear in the
// order the sections are expanded.
void push_neighbor(EntityGraphResponse& response, std::string_view type, const std::string& id, std::string label,
                   std::optional<std::string> subtitle, std::string_view center_type, const std::string& center_id,
                   std::string_view relation) {
    response.nodes.push_back(EntityGraphNode{id, std::string(type), std::move(label), std::move(subtitle), false});
    response.edges.push_back(EntityGraphEdge{std::string(center_type), center_id, std::string(type), id,
                                             std::string(relation), std::nullopt});
}

Result<std::optional<EntityGraphResponse>> entity_graph(db::Connection& conn, const std::string& user_id,
                                                        const std::string& entity_type, const std::string& entity_id) {
    using Out = std::optional<EntityGraphResponse>;
    // An unknown type yields no graph, not an error; so does a centre with no live row for this
    // user.
    const TypeInfo* t = find_type(entity_type);
    if (t == nullptr) return Out();

    TRY_ASSIGN(auto center, load_center_node(conn, t->center_sql, entity_id, user_id));
    if (!center) return Out();
    const std::string& id = center->id;
    const std::optional<std::string>& label = center->label;

    EntityGraphResponse response;
    response.center_type = entity_type;
    // center_id echoes the request and depth is fixed at 1, since only direct neighbours are
    // expanded.
    response.center_id = entity_id;
    response.depth = 1;
    // The centre is always the first node; its id comes from the row and its label falls back to
    // kUntitled whatever the kind.
    response.nodes.push_back(EntityGraphNode{id, t->word, label_or(label, kUntitled), std::nullopt, true});

    Builder b{conn, user_id, entity_id, t->word, response};
    // The switch has one case per Type and no default, so a new kind needs a case here as well as
    // an entry in kTypes.
    Result<void> expanded = success();
    switch (t->type) {
        case Type::tag:
            expanded = expand_tag(b);
            break;
        case Type::note:
            expanded = expand_note(b);
            break;
        case Type::event:
            expanded = expand_event(b);
            break;
        case Type::action:
            expanded = expand_action(b);
            break;
        case Type::contact:
            expanded = expand_contact(b);
            break;
        case Type::project:
            expanded = expand_project(b);
            break;
        case Type::interaction:
            expanded = expand_interaction(b);
            break;
    }
    // A failure in any section discards the partly built response and returns only the error.
    if (!expanded) return expanded.error();
    return Out(std::move(response));
}

}  // namespace business::graph
