#include "business/note.hpp"

#include <sqlite3.h>

#include "util/time.hpp"
#include "util/uuid.hpp"

namespace business::note {

namespace {

constexpr const char* kSelectLive =
    "SELECT id, user_id, title, body, archived_at, created_at, updated_at, imported_from, imported_at, "
    "deleted_at FROM Note WHERE id = ?1 AND user_id = ?2 AND deleted_at IS NULL";

constexpr const char* kLinkTypes[] = {"contact", "project", "action", "event", "interaction"};

std::optional<std::string> lenient_text(const db::Statement& row, const char* name) {
    int i = row.column_index(name);
    if (i < 0 || row.column_type(i) != SQLITE_TEXT) return std::nullopt;
    return row.text_at(i);
}

}  // namespace

std::string now_str() { return timeutil::now_text(); }

Result<models::Note> row_to_note(const db::Statement& row) {
    models::Note n;
    struct Req {
        const char* name;
        std::string* out;
    } req[] = {
        {"id", &n.id},     {"user_id", &n.user_id},       {"title", &n.title},
        {"body", &n.body}, {"created_at", &n.created_at}, {"updated_at", &n.updated_at},
    };
    for (auto& r : req) {
        auto v = row.text(r.name);
        if (!v) return v.error();
        *r.out = std::move(*v);
    }
    n.archived_at = lenient_text(row, "archived_at");
    n.imported_from = lenient_text(row, "imported_from");
    n.imported_at = lenient_text(row, "imported_at");
    n.deleted_at = lenient_text(row, "deleted_at");
    return n;
}

Result<void> validate_link_types(const std::vector<models::NoteEntityLink>& links) {
    for (const auto& link : links) {
        bool known = false;
        for (const char* t : kLinkTypes) known = known || link.entity_type == t;
        if (!known) return Error::message("不支持的关联实体类型: " + link.entity_type);
    }
    return success();
}

Result<void> sync_note_entities(db::Connection& conn, const std::string& note_id, const std::string& user_id,
                                const std::vector<models::NoteEntityLink>& links) {
    auto st = conn.prepare(
        "INSERT OR IGNORE INTO NoteEntity (id, note_id, user_id, entity_type, entity_id, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!st) return st.error();
    for (const auto& link : links) {
        st->reset();
        const std::string id = uuid::v4();
        const std::string now = now_str();
        TRY(st->bind_all({id, note_id, user_id, link.entity_type, link.entity_id, now}));
        TRY(st->run());
    }
    return success();
}

Result<models::Page<models::Note>> list(db::Connection& conn, const std::string& user_id,
                                        const std::optional<std::string>& cursor) {
    constexpr int64_t fetch = PAGE_SIZE + 1;
    Result<db::Statement> st = Error::not_found();
    size_t comma = cursor ? cursor->find(',') : std::string::npos;
    if (comma != std::string::npos) {
        st = conn.prepare(
            "SELECT id, user_id, title, body, archived_at, created_at, updated_at, imported_from, imported_at, "
            "deleted_at FROM Note WHERE user_id = ?1 AND archived_at IS NULL AND deleted_at IS NULL "
            "AND (updated_at < ?2 OR (updated_at = ?2 AND id > ?3)) ORDER BY updated_at DESC, id ASC LIMIT ?4");
        if (!st) return st.error();
        const std::string boundary_at = cursor->substr(0, comma);
        const std::string boundary_id = cursor->substr(comma + 1);
        TRY(st->bind_all({user_id, boundary_at, boundary_id, fetch}));
    } else {
        st = conn.prepare(
            "SELECT id, user_id, title, body, archived_at, created_at, updated_at, imported_from, imported_at, "
            "deleted_at FROM Note WHERE user_id = ?1 AND archived_at IS NULL AND deleted_at IS NULL "
            "ORDER BY updated_at DESC, id ASC LIMIT ?2");
        if (!st) return st.error();
        TRY(st->bind_all({user_id, fetch}));
    }
    models::Page<models::Note> page;
    size_t read = 0;
    for (;;) {
        auto more = st->step();
        if (!more || !*more) break;
        ++read;
        auto n = row_to_note(*st);
        if (n) page.items.push_back(std::move(*n));
    }
    page.has_more = read > static_cast<size_t>(PAGE_SIZE);
    if (page.items.size() > static_cast<size_t>(PAGE_SIZE)) page.items.resize(PAGE_SIZE);
    return page;
}

Result<std::optional<models::Note>> get(db::Connection& conn, const std::string& user_id, const std::string& id) {
    auto st = conn.prepare(kSelectLive);
    if (!st) return st.error();
    TRY(st->bind_all({id, user_id}));
    auto row = st->step();
    if (!row) return row.error();
    if (!*row) return std::optional<models::Note>();
    auto n = row_to_note(*st);
    if (!n) return n.error();
    return std::optional<models::Note>(std::move(*n));
}

Result<models::Note> create(db::Connection& conn, const std::string& user_id, const models::CreateNoteInput& input) {
    TRY(validate_link_types(input.entity_links));
    const std::string id = uuid::v4();
    const std::string now = now_str();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(
        conn.execute("INSERT INTO Note (id, user_id, title, body, created_at, updated_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
                     {id, user_id, input.title, input.body, now}));
    TRY(sync_note_entities(conn, id, user_id, input.entity_links));
    auto note = get(conn, user_id, id);
    if (!note) return note.error();
    if (!*note) return Error::not_found();
    TRY(tx->commit());
    return std::move(**note);
}

Result<std::optional<models::Note>> update(db::Connection& conn, const std::string& user_id, const std::string& id,
                                           const models::UpdateNoteInput& input) {
    const std::string now = now_str();
    // Title and body are required texts: null keeps them like an absent member.
    db::Value title = input.title.has_value() ? db::Value(input.title.value()) : db::Value(nullptr);
    db::Value body = input.body.has_value() ? db::Value(input.body.value()) : db::Value(nullptr);
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    // A deleted note is not written into: the caller learns it is gone (null).
    auto changed = conn.execute(
        "UPDATE Note SET title      = COALESCE(?3, title), body       = COALESCE(?4, body),  updated_at = ?5 "
        "WHERE id = ?1 AND user_id = ?2 AND deleted_at IS NULL",
        {id, user_id, title, body, now});
    if (!changed) return changed.error();
    if (*changed == 0) return std::optional<models::Note>();
    if (input.entity_links) {
        // A rejected type undoes the title and body change with the rest.
        TRY(validate_link_types(*input.entity_links));
        TRY(conn.execute("DELETE FROM NoteEntity WHERE note_id = ?1", {id}));
        TRY(sync_note_entities(conn, id, user_id, *input.entity_links));
    }
    auto note = get(conn, user_id, id);
    if (!note) return note.error();
    TRY(tx->commit());
    return note;
}

Result<bool> remove(db::Connection& conn, const std::string& user_id, const std::string& id) {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    auto changed = conn.execute(
        "UPDATE Note SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND user_id = ?3 AND deleted_at IS NULL",
        {now_str(), id, user_id});
    if (!changed) return changed.error();
    if (*changed == 0) return false;
    TRY(conn.execute("DELETE FROM NoteEntity WHERE note_id = ?1", {id}));
    TRY(tx->commit());
    return true;
}

Result<std::vector<models::NoteEntityLink>> list_note_entities(db::Connection& conn, const std::string& user_id,
                                                               const std::string& note_id) {
    auto st = conn.prepare(
        "SELECT entity_type, entity_id FROM NoteEntity WHERE note_id = ?1 AND user_id = ?2 "
        "ORDER BY entity_type, entity_id");
    if (!st) return st.error();
    TRY(st->bind_all({note_id, user_id}));
    std::vector<models::NoteEntityLink> out;
    for (;;) {
        auto more = st->step();
        if (!more || !*more) break;
        auto type = st->text("entity_type");
        auto eid = st->text("entity_id");
        if (type && eid) out.push_back(models::NoteEntityLink{std::move(*type), std::move(*eid)});
    }
    return out;
}

Result<std::vector<models::NoteBacklink>> list_backlinks(db::Connection& conn, const std::string& user_id,
                                                         const std::string& entity_type, const std::string& entity_id) {
    auto st = conn.prepare(
        "SELECT n.id AS note_id, n.title AS note_title, substr(n.body, 1, 200) AS snippet, n.updated_at AS updated_at "
        "FROM Note n INNER JOIN NoteEntity ne ON ne.note_id = n.id "
        "WHERE ne.user_id = ?1 AND ne.entity_type = ?2 AND ne.entity_id = ?3 "
        "AND n.archived_at IS NULL AND n.deleted_at IS NULL ORDER BY n.updated_at DESC");
    if (!st) return st.error();
    TRY(st->bind_all({user_id, entity_type, entity_id}));
    std::vector<models::NoteBacklink> out;
    for (;;) {
        auto more = st->step();
        if (!more || !*more) break;
        auto nid = st->text("note_id");
        auto title = st->text("note_title");
        auto snippet = st->text("snippet");
        auto updated = st->text("updated_at");
        if (nid && title && snippet && updated)
            out.push_back(
                models::NoteBacklink{std::move(*nid), std::move(*title), std::move(*snippet), std::move(*updated)});
    }
    return out;
}

}  // namespace business::note
