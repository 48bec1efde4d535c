#include "business/interaction.hpp"

#include <deque>

#include "business/deleted_record.hpp"
#include "business/keep_in_touch.hpp"
#include "storage/last_interaction.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace business::interaction {

const char* const kSelect =
    "SELECT Interaction.id, Interaction.user_id, Interaction.contact_id, Interaction.action_id, "
    "Interaction.event_id, Interaction.occurred_at, Interaction.channel, Interaction.summary, "
    "Interaction.source, Interaction.source_ref, Interaction.created_at, Interaction.updated_at, "
    "Interaction.deleted_at, c.nickname AS "
    "contact_nickname FROM Interaction LEFT JOIN \"Contact\" c ON c.id = Interaction.contact_id AND c.user_id = "
    "Interaction.user_id";

namespace {

Result<models::Interaction> read_one(db::Connection& conn, const std::string& condition, const std::string& id) {
    auto st = conn.prepare(std::string(kSelect) + condition);
    if (!st) return st.error();
    TRY(st->bind(1, id));
    return db::first_row(*st, row_to_interaction);
}

// The contact an interaction row names now (live or not); none for a row
// without a contact or an id without a row.
Result<std::optional<std::string>> contact_of(db::Connection& conn, const std::string& id) {
    auto st = conn.prepare("SELECT contact_id FROM Interaction WHERE id = ?1");
    if (!st) return st.error();
    TRY(st->bind(1, id));
    std::optional<std::string> contact;
    TRY(db::for_each_row(*st, [&](const db::Statement& row) {
        contact = row.text_at(0);
        return false;
    }));
    return contact;
}

// Nothing new is logged with a deleted contact, action or event.
Result<void> check_parents(db::Connection& conn, const std::optional<std::string>& contact,
                           const std::optional<std::string>& action, const std::optional<std::string>& event) {
    using deleted_record::Kind;
    TRY(deleted_record::check_parent(conn, Kind::contact, contact));
    TRY(deleted_record::check_parent(conn, Kind::action, action));
    return deleted_record::check_parent(conn, Kind::event, event);
}

}  // namespace

// The keep-in-touch re-plan's failure is logged, not returned.
std::string meeting_id(const std::string& event_id, const std::optional<std::string>& contact) {
    if (!contact) return uuid::named({"meeting", event_id});
    return uuid::named({"meeting", event_id, *contact});
}

Result<void> settle_contact(db::Connection& conn, const std::optional<std::string>& contact) {
    if (!contact || contact->empty()) return success();
    TRY_ASSIGN(bool moved, last_interaction::refresh(conn, *contact));
    if (moved) keep_in_touch::reschedule_after_interaction(conn, *contact);
    return success();
}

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
        .lenient_text("updated_at", i.updated_at)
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
    // Newest first by the instant, whatever offset a time carries ("…Z" or
    // "…+08:00" from an import or a sync); a text that names none after
    // them; among equal times the later made first.
    sql +=
        " AND Interaction.deleted_at IS NULL ORDER BY julianday(occurred_at) DESC NULLS LAST, occurred_at DESC, "
        "Interaction.rowid DESC LIMIT ?5";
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
    TRY(check_parents(conn, in.contact_id, in.action_id, in.event_id));
    TRY(conn.execute(
        "INSERT INTO Interaction (id, user_id, contact_id, action_id, event_id, occurred_at, channel, summary, "
        "source, source_ref, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'manual', NULL, ?9, ?9)",
        {id, in.user_id, in.contact_id, in.action_id, in.event_id, in.occurred_at, in.channel, in.summary, now}));
    if (in.contact_id) {
        // The contact's time is the latest of its interactions: a backdated
        // one leaves a later time where it is.  Its reminder is re-planned
        // either way (in a savepoint: when that fails, nothing of it stays).
        TRY(last_interaction::refresh(conn, *in.contact_id));
        keep_in_touch::reschedule_after_interaction(conn, *in.contact_id);
    }
    auto r = read_one(conn, " WHERE Interaction.id = ?1", id);
    if (!r) return r.error();
    TRY(tx->commit());
    return r;
}

// The refusal of a move that would give a contact one meeting's
// interaction twice.
constexpr const char* kSameMeetingTwiceText = "该联系人已记有这次日程的互动，不能再把这条互动改到其名下";

Result<models::Interaction> update(db::Connection& conn, const models::UpdateInteractionInput& in) {
    // Links and the channel: a value sets, null clears.  Required texts: null keeps.
    const std::string now = timeutil::now_text();
    db::SetClause set;
    set.clearable("contact_id", in.contact_id)
        .clearable("action_id", in.action_id)
        .clearable("event_id", in.event_id)
        .required("occurred_at", in.occurred_at)
        .clearable("channel", in.channel)
        .required("summary", in.summary);
    // When it changed, for the sync; an update naming nothing stays the
    // syntax error it is.
    if (!set.empty()) set.set("updated_at", now);
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(deleted_record::check_live(conn, deleted_record::Kind::interaction, in.id));
    // Nor is it moved under a deleted contact, action or event.
    using deleted_record::Kind;
    TRY(deleted_record::check_moved_parent(conn, Kind::interaction, in.id, Kind::contact, in.contact_id));
    TRY(deleted_record::check_moved_parent(conn, Kind::interaction, in.id, Kind::action, in.action_id));
    TRY(deleted_record::check_moved_parent(conn, Kind::interaction, in.id, Kind::event, in.event_id));
    TRY_ASSIGN(auto before, contact_of(conn, in.id));
    // A meeting's logged interaction moved to a contact who already has that
    // meeting's interaction would be one record twice: said in words, not as
    // the index's refusal.
    if (in.contact_id.has_value()) {
        TRY_ASSIGN(
            int64_t twins,
            conn.query_int("SELECT COUNT(*) FROM Interaction AS other JOIN Interaction AS moved ON moved.id = ?1 "
                           "WHERE other.id <> moved.id AND moved.source_ref IS NOT NULL "
                           "AND other.source = moved.source AND other.source_ref = moved.source_ref "
                           "AND other.contact_id = ?2",
                           {in.id, in.contact_id.value()}));
        if (twins > 0) return Error::message(kSameMeetingTwiceText);
    }
    // An update that names no field is the database's syntax error.
    TRY(set.update_by_id(conn, "Interaction", in.id));
    auto r = read_one(conn, " WHERE Interaction.id = ?1", in.id);
    if (!r) return r.error();
    // A moved time or a new contact: both contacts' times follow.
    TRY(settle_contact(conn, before));
    if (r->contact_id != before) TRY(settle_contact(conn, r->contact_id));
    TRY(tx->commit());
    return r;
}

Result<void> remove(db::Connection& conn, const std::string& id) {
    std::string now = timeutil::now_text();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY_ASSIGN(auto contact, contact_of(conn, id));
    TRY_ASSIGN(
        int64_t gone,
        conn.execute("UPDATE Interaction SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
                     {now, id}));
    if (gone > 0) TRY(settle_contact(conn, contact));
    return tx->commit();
}

}  // namespace business::interaction
