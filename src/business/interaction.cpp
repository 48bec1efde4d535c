#include "business/interaction.hpp"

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
    return db::first_row(*st, row_to_interaction);
}

}  // namespace

Result<models::Interaction> row_to_interaction(const db::Statement& row) {
    models::Interaction i;
    db::RowReader r(row);
    r.text("id", i.id)
        .text("user_id", i.user_id)
        .opt_text("contact_id", i.contact_id)
        .opt_text("action_id", i.action_id)
        .opt_text("event_id", i.event_id)
        .text("occurred_at", i.occurred_at)
        .opt_text("channel", i.channel)
        .text("summary", i.summary)
        .text("source", i.source)
        .opt_text("source_ref", i.source_ref)
        .text("created_at", i.created_at)
        .lenient_text("deleted_at", i.deleted_at)
        .opt_text("contact_nickname", i.contact_nickname);
    return r.finish(std::move(i));
}

Result<models::Interaction> get(db::Connection& conn, const std::string& id) {
    return read_one(conn, " WHERE Interaction.id = ?1 AND Interaction.deleted_at IS NULL", id);
}

Result<std::vector<models::Interaction>> list(db::Connection& conn, const std::string& user_id,
                                              const std::optional<std::string>& contact_id,
                                              const std::optional<std::string>& action_id,
                                              const std::optional<std::string>& event_id,
                                              std::optional<int64_t> limit) {
    std::vector<models::Interaction> out;
    TRY(each_listed(conn, user_id, contact_id, action_id, event_id, limit,
                    [&](models::Interaction&& i) { out.push_back(std::move(i)); }));
    return out;
}

Result<void> each_listed(db::Connection& conn, const std::string& user_id, const std::optional<std::string>& contact_id,
                         const std::optional<std::string>& action_id, const std::optional<std::string>& event_id,
                         std::optional<int64_t> limit, const std::function<void(models::Interaction&&)>& fn) {
    // Each filter's condition has its own fixed parameter: ?2 the contact,
    // ?3 the action, ?4 the event, ?5 the limit.
    std::string sql = std::string(kSelect) + " WHERE Interaction.user_id = ?1";
    if (contact_id) sql += " AND contact_id = ?2";
    if (action_id) sql += " AND action_id = ?3";
    if (event_id) sql += " AND event_id = ?4";
    sql += " AND Interaction.deleted_at IS NULL ORDER BY occurred_at DESC LIMIT ?5";
    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all({user_id, contact_id, action_id, event_id, limit.value_or(50)}));
    return db::each_row<models::Interaction>(*st, row_to_interaction, fn);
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
        keep_in_touch::reschedule_after_interaction(conn, contact);
    }
    auto r = read_one(conn, " WHERE Interaction.id = ?1", id);
    if (!r) return r.error();
    TRY(tx->commit());
    return r;
}

Result<models::Interaction> update(db::Connection& conn, const models::UpdateInteractionInput& in) {
    // Links and the channel: a value sets, null clears.  Required texts: null keeps.
    db::SetClause set;
    set.clearable("contact_id", in.contact_id)
        .clearable("action_id", in.action_id)
        .clearable("event_id", in.event_id)
        .required("occurred_at", in.occurred_at)
        .clearable("channel", in.channel)
        .required("summary", in.summary);
    // An update that names no field is the database's syntax error.
    TRY(set.update_by_id(conn, "Interaction", in.id));
    return read_one(conn, " WHERE Interaction.id = ?1", in.id);
}

Result<void> remove(db::Connection& conn, const std::string& id) {
    std::string now = timeutil::now_text();
    TRY(conn.execute("UPDATE Interaction SET deleted_at = ?1 WHERE id = ?2 AND deleted_at IS NULL", {now, id}));
    return success();
}

}  // namespace business::interaction
