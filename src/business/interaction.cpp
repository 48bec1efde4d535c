#include "business/interaction.hpp"

#include <sqlite3.h>

#include <deque>

#include "business/keep_in_touch.hpp"
#include "util/log.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace business::interaction {

const char* const kSelect =
    "SELECT Interaction.id, Interaction.user_id, Interaction.contact_id, Interaction.action_id, "
    "Interaction.event_id, Interaction.occurred_at, Interaction.channel, Interaction.summary, "
    "Interaction.source, Interaction.source_ref, Interaction.created_at, Interaction.deleted_at, c.nickname AS "
    "contact_nickname FROM Interaction LEFT JOIN \"Contact\" c ON c.id = Interaction.contact_id AND c.user_id = "
    "Interaction.user_id";

namespace {

Result<models::Interaction> read_one(db::Connection& conn, const std::string& condition, const std::string& id) {
    auto st = conn.prepare(std::string(kSelect) + condition);
    if (!st) return st.error();
    TRY(st->bind(1, id));
    auto has = st->step();
    if (!has) return has.error();
    if (!*has) return Error::not_found();
    return row_to_interaction(*st);
}

}  // namespace

#define READ(field, reader, column)   \
    do {                              \
        auto v_ = row.reader(column); \
        if (!v_) return v_.error();   \
        r.field = std::move(*v_);     \
    } while (0)

Result<models::Interaction> row_to_interaction(const db::Statement& row) {
    models::Interaction r;
    READ(id, text, "id");
    READ(user_id, text, "user_id");
    READ(contact_id, opt_text, "contact_id");
    READ(action_id, opt_text, "action_id");
    READ(event_id, opt_text, "event_id");
    READ(occurred_at, text, "occurred_at");
    READ(channel, opt_text, "channel");
    READ(summary, text, "summary");
    READ(source, text, "source");
    READ(source_ref, opt_text, "source_ref");
    READ(created_at, text, "created_at");
    int i = row.column_index("deleted_at");
    if (i >= 0 && row.column_type(i) == SQLITE_TEXT) r.deleted_at = row.text_at(i);
    READ(contact_nickname, opt_text, "contact_nickname");
    return r;
}
#undef READ

Result<models::Interaction> get(db::Connection& conn, const std::string& id) {
    return read_one(conn, " WHERE Interaction.id = ?1 AND Interaction.deleted_at IS NULL", id);
}

Result<std::vector<models::Interaction>> list(db::Connection& conn, const std::string& user_id,
                                              const std::optional<std::string>& contact_id,
                                              const std::optional<std::string>& action_id,
                                              const std::optional<std::string>& event_id,
                                              std::optional<int64_t> limit) {
    std::string sql = std::string(kSelect) + " WHERE Interaction.user_id = ?1";
    std::vector<db::Value> params{db::Value(user_id)};
    auto filter = [&](const char* text, const std::optional<std::string>& v) {
        if (!v) return;
        sql += text + std::to_string(params.size() + 1);
        params.emplace_back(*v);
    };
    filter(" AND contact_id = ?", contact_id);
    filter(" AND action_id = ?", action_id);
    filter(" AND event_id = ?", event_id);
    sql += " AND Interaction.deleted_at IS NULL ORDER BY occurred_at DESC LIMIT ?" + std::to_string(params.size() + 1);
    params.emplace_back(limit.value_or(50));
    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all(params));
    std::vector<models::Interaction> out;
    for (;;) {
        auto has = st->step();
        if (!has || !*has) break;
        auto r = row_to_interaction(*st);
        if (r) out.push_back(std::move(*r));
    }
    return out;
}

Result<models::Interaction> create(db::Connection& conn, const models::CreateInteractionInput& in) {
    std::string id = uuid::v4();
    std::string now = timeutil::now_text();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(conn.execute(
        "INSERT INTO Interaction (id, user_id, contact_id, action_id, event_id, occurred_at, channel, summary, "
        "source, source_ref, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'manual', NULL, ?9)",
        {id, in.user_id, in.contact_id, in.action_id, in.event_id, in.occurred_at, in.channel, in.summary, now}));
    if (in.contact_id) {
        const std::string& contact = *in.contact_id;
        auto moved =
            conn.execute("UPDATE Contact SET last_interaction_at = ?1 WHERE id = ?2", {in.occurred_at, contact});
        if (!moved) return moved.error();
        if (*moved == 0)
            applog::line("interaction", std::string("contact ") + contact + " not found for last_interaction_at bump");
        // The re-plan runs in a savepoint: when it fails, nothing of it stays.
        auto planned = keep_in_touch::schedule_for_contact(conn, contact);
        if (!planned)
            applog::line("interaction", std::string("keep_in_touch re-schedule for ") + contact +
                                            " failed: " + planned.error().to_text());
    }
    auto r = read_one(conn, " WHERE Interaction.id = ?1", id);
    if (!r) return r.error();
    TRY(tx->commit());
    return r;
}

Result<models::Interaction> update(db::Connection& conn, const models::UpdateInteractionInput& in) {
    std::string sql = "UPDATE Interaction SET ";
    std::vector<db::Value> params;
    auto piece = [&](const char* column, db::Value v) {
        if (!params.empty()) sql += ", ";
        sql += column;
        sql += " = ?" + std::to_string(params.size() + 1);
        params.push_back(v);
    };
    // Links and the channel: a value sets, null clears.  Required texts: null keeps.
    auto clearable = [&](const char* column, const models::Field<std::string>& f) {
        if (f.has_value())
            piece(column, db::Value(f.value()));
        else if (f.is_null())
            piece(column, db::Value());
    };
    auto required = [&](const char* column, const std::optional<std::string>& f) {
        if (f) piece(column, db::Value(*f));
    };
    clearable("contact_id", in.contact_id);
    clearable("action_id", in.action_id);
    clearable("event_id", in.event_id);
    required("occurred_at", in.occurred_at);
    clearable("channel", in.channel);
    required("summary", in.summary);
    // An update that names no field is the database's syntax error.
    sql += " WHERE id = ?" + std::to_string(params.size() + 1);
    params.emplace_back(in.id);
    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all(params));
    TRY(st->run());
    return read_one(conn, " WHERE Interaction.id = ?1", in.id);
}

Result<void> remove(db::Connection& conn, const std::string& id) {
    std::string now = timeutil::now_text();
    TRY(conn.execute("UPDATE Interaction SET deleted_at = ?1 WHERE id = ?2 AND deleted_at IS NULL", {now, id}));
    return success();
}

}  // namespace business::interaction
