#include "business/event_participant.hpp"

#include "util/time.hpp"
#include "util/uuid.hpp"

namespace business::event_participant {

namespace {

bool is_role(const std::string& role) {
    return role == "organizer" || role == "participant" || role == "mentioned" || role == "referred";
}

}  // namespace

#define READ(field, reader, column)   \
    do {                              \
        auto v_ = row.reader(column); \
        if (!v_) return v_.error();   \
        r.field = std::move(*v_);     \
    } while (0)

Result<models::EntityLink> row_to_entity_link(const db::Statement& row) {
    models::EntityLink r;
    READ(id, text, "id");
    READ(user_id, text, "user_id");
    READ(from_type, text, "from_type");
    READ(from_id, text, "from_id");
    READ(to_type, text, "to_type");
    READ(to_id, text, "to_id");
    READ(relation_type, text, "relation_type");
    READ(role, text, "role");
    READ(label, opt_text, "label");
    READ(created_at, opt_text, "created_at");
    return r;
}
#undef READ

Result<void> sync_main_participant(db::Connection& conn, const std::string& event_id, const std::string& user_id) {
    // The earliest link is the main contact; links of the same second keep the
    // order they were added in (created_at has whole seconds only).
    std::optional<std::string> main;
    {
        auto st = conn.prepare(
            "SELECT to_id FROM EntityLink WHERE user_id = ?1 AND from_type='event' AND from_id = ?2 AND "
            "relation_type='participated' ORDER BY created_at ASC, rowid ASC LIMIT 1");
        if (st && st->bind_all({user_id, event_id})) {
            auto has = st->step();
            if (has && *has) {
                auto v = st->opt_text("to_id");
                if (v) main = std::move(*v);
            }
        }
    }
    // The backend's own time text, so the change sorts right against the sync watermark.
    std::string now = timeutil::now_text();
    TRY(conn.execute("UPDATE \"Event\" SET contact_id = ?1, updated_at = ?2 WHERE id = ?3 AND user_id = ?4",
                     {main, now, event_id, user_id}));
    return success();
}

Result<models::EntityLink> add(db::Connection& conn, const std::string& event_id, const std::string& contact_id,
                               const std::string& role_in) {
    std::string owner;
    {
        auto st = conn.prepare("SELECT user_id FROM \"Event\" WHERE id = ?1 AND archived_at IS NULL");
        if (!st || !st->bind(1, event_id)) return Error::not_found();
        auto has = st->step();
        if (!has || !*has) return Error::not_found();
        auto v = st->text("user_id");
        if (!v) return Error::not_found();
        owner = std::move(*v);
    }
    {
        auto st = conn.prepare("SELECT user_id FROM \"Contact\" WHERE id = ?1");
        bool ok = false;
        if (st && st->bind(1, contact_id)) {
            auto has = st->step();
            if (has && *has) {
                auto v = st->text("user_id");
                ok = v && *v == owner;
            }
        }
        if (!ok) return Error::invalid_param("contact " + contact_id + " not found or owner mismatch");
    }
    std::string role = is_role(role_in) ? role_in : "participant";
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(conn.execute(
        "INSERT INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, relation_type, role) VALUES (?1, "
        "?2, 'event', ?3, 'contact', ?4, 'participated', ?5) ON CONFLICT(user_id, from_type, from_id, to_type, "
        "to_id, relation_type) DO UPDATE SET role = excluded.role",
        {uuid::v4(), owner, event_id, contact_id, role}));
    TRY(sync_main_participant(conn, event_id, owner));
    auto st = conn.prepare(
        "SELECT id, user_id, from_type, from_id, to_type, to_id, relation_type, role, label, created_at FROM "
        "EntityLink WHERE user_id = ?1 AND from_type='event' AND from_id = ?2 AND to_id = ?3 AND "
        "relation_type='participated'");
    if (!st) return st.error();
    TRY(st->bind_all({owner, event_id, contact_id}));
    auto has = st->step();
    if (!has) return has.error();
    if (!*has) return Error::not_found();
    auto link = row_to_entity_link(*st);
    if (!link) return link.error();
    st = db::Statement();
    TRY(tx->commit());
    return link;
}

Result<std::vector<models::EntityLink>> list(db::Connection& conn, const std::string& event_id,
                                             const std::string& user_id) {
    auto st = conn.prepare(
        "SELECT id, user_id, from_type, from_id, to_type, to_id, relation_type, role, label, created_at FROM "
        "EntityLink WHERE user_id = ?1 AND from_type='event' AND from_id = ?2 AND relation_type='participated' "
        "ORDER BY created_at ASC, rowid ASC");
    if (!st) return st.error();
    TRY(st->bind_all({user_id, event_id}));
    std::vector<models::EntityLink> out;
    for (;;) {
        auto has = st->step();
        if (!has) return has.error();
        if (!*has) break;
        auto link = row_to_entity_link(*st);
        if (!link) return link.error();
        out.push_back(std::move(*link));
    }
    return out;
}

Result<void> remove(db::Connection& conn, const std::string& event_id, const std::string& contact_id,
                    const std::string& user_id) {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    auto removed = conn.execute(
        "DELETE FROM EntityLink WHERE user_id = ?1 AND from_type='event' AND from_id = ?2 AND to_id = ?3 AND "
        "relation_type='participated'",
        {user_id, event_id, contact_id});
    if (!removed) return removed.error();
    if (*removed == 0) return Error::not_found();
    TRY(sync_main_participant(conn, event_id, user_id));
    return tx->commit();
}

Result<void> set_role(db::Connection& conn, const std::string& event_id, const std::string& contact_id,
                      const std::string& role, const std::string& user_id) {
    if (!is_role(role)) return Error::invalid_param("invalid role " + role);
    auto changed = conn.execute(
        "UPDATE EntityLink SET role = ?1 WHERE user_id = ?2 AND from_type='event' AND from_id = ?3 AND to_id = ?4 "
        "AND relation_type='participated'",
        {role, user_id, event_id, contact_id});
    if (!changed) return changed.error();
    if (*changed == 0) return Error::not_found();
    return success();
}

}  // namespace business::event_participant
