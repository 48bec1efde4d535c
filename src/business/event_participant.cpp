/*
 * Keeps an event's participants as "participated" links in EntityLink and keeps the event's main
 * contact (Event.contact_id) in step with them. Removing a participant only sets deleted_at.
 * put_link brings a removed link back under its fixed id as a fresh row, so ordering live links by
 * created_at, then rowid, gives the participants' order. add, remove and set_role each change one
 * link, while replace_all rewrites the whole set inside the caller's transaction and named reads
 * the set back with contact names. add takes the owner's user_id from the event row; the other
 * functions take it from the caller, and every link query filters by it.
 */
#include "business/event_participant.hpp"
#include "business/link_times.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "business/deleted_record.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace business::event_participant {

namespace {

// These are the four roles a link may carry; add turns any other text into "participant", while
// set_role refuses it.
bool is_role(const std::string& role) {
    return role == "organizer" || role == "participant" || role == "mentioned" || role == "referred";
}

// Adds the participant link under the id every device gives it.  A link
// removed before comes back as a new row under its old id, so it sorts
// after the links added before it; a live link takes the role only when
// `take_role`.
Result<void> put_link(db::Connection& conn, const std::string& owner, const std::string& event_id,
                      const std::string& contact_id, const std::string& role, bool take_role) {
    // uuid::named derives the same id from the same owner, event, contact and relation on every
    // device, so two devices adding one participant write one row id, not two.
    std::string id = uuid::named({"entity_link", owner, "event", event_id, "contact", contact_id, "participated"});
    std::string now = timeutil::now_text();
    std::string role_at = now;
    {
        // Looks for a removed link of this pair; when one exists, its id and the two times
        // link_times derives from its created_at and role_at against now (?4) replace the fresh id
        // and times.
        auto st =
            conn.prepare("SELECT id, again, " + link_times::set_again("role_at", "again") +
                         " AS role_again FROM (SELECT id, role_at, " + link_times::put_on_again("created_at", "?4") +
                         " AS again FROM EntityLink WHERE user_id = ?1 AND from_type='event' AND from_id = ?2 "
                         "AND to_type='contact' AND to_id = ?3 AND relation_type='participated' AND deleted_at "
                         "IS NOT NULL)");
        if (!st) return st.error();
        TRY(st->bind_all({owner, event_id, contact_id, now}));
        std::optional<std::string> removed;
        // The callback returns false after one row; with no row, id, now and role_at keep their
        // fresh values.
        TRY(db::for_each_row(*st, [&](const db::Statement& row) {
            if (auto v = row.text("id")) removed = std::move(*v);
            if (auto again = row.text("again")) now = std::move(*again);
            if (auto again = row.text("role_again")) role_at = std::move(*again);
            return false;
        }));
        // The removed row is dropped before the insert because, left in place, it would meet the
        // conflict clause below and stay marked deleted. After that, only a live link of the same
        // pair can conflict: with take_role it gets the new role and a role_at from
        // link_times::set_again, otherwise it is left untouched, role included.
        if (removed) {
            id = *removed;
            TRY(conn.execute("DELETE FROM EntityLink WHERE id = ?1", {id}));
        }
    }
    // Its time to the millisecond, as a removal's: the sync tells which came
    // later.
    // The role takes the same time, or just after the role a removed row
    // kept when that reads later: the sync settles a role by when it was
    // last set, and this one was set after it.
    TRY(conn.execute(take_role ? "INSERT INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, "
                                 "relation_type, role, role_at, created_at) VALUES (?1, ?2, 'event', ?3, 'contact', "
                                 "?4, 'participated', ?5, ?7, ?6) ON CONFLICT(user_id, from_type, from_id, to_type, "
                                 "to_id, relation_type) DO UPDATE SET role = excluded.role, role_at = " +
                                     link_times::set_again("role_at", "excluded.role_at")
                               : "INSERT INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, "
                                 "relation_type, role, role_at, created_at) VALUES (?1, ?2, 'event', ?3, 'contact', "
                                 "?4, 'participated', ?5, ?7, ?6) ON CONFLICT(user_id, from_type, from_id, to_type, "
                                 "to_id, relation_type) DO NOTHING",
                     {id, owner, event_id, contact_id, role, now, role_at}));
    return success();
}

// Marks the participant link deleted, so the removal travels with the
// sync; the number of links marked.
Result<int64_t> mark_removed(db::Connection& conn, const std::string& owner, const std::string& event_id,
                             const std::string& contact_id) {
    // Only live links match, so a second call for the same pair marks 0; remove treats 0 as no
    // such participant and replace_all ignores the count.
    return conn.execute(
        "UPDATE EntityLink SET deleted_at = ?1 WHERE user_id = ?2 AND from_type='event' AND from_id = ?3 AND "
        "to_id = ?4 AND relation_type='participated' AND deleted_at IS NULL",
        {timeutil::now_text(), owner, event_id, contact_id});
}

}  // namespace

// label and created_at may be NULL; every other column is read as required text.
Result<models::EntityLink> row_to_entity_link(const db::Statement& row) {
    models::EntityLink l;
    db::RowReader r(row);
    r.text("id", l.id)
        .text("user_id", l.user_id)
        .text("from_type", l.from_type)
        .text("from_id", l.from_id)
        .text("to_type", l.to_type)
        .text("to_id", l.to_id)
        .text("relation_type", l.relation_type)
        .text("role", l.role)
        .opt_text("label", l.label)
        .opt_text("created_at", l.created_at);
    return r.finish(std::move(l));
}

Result<void> sync_main_participant(db::Connection& conn, const std::string& event_id, const std::string& user_id) {
    // The earliest link is the main contact; links of the same second keep the
    // order they were added in (created_at has whole seconds only).
    std::optional<std::string> main;
    {
        // With no live link this yields no row, main stays empty, and the UPDATE below binds NULL.
        auto st = conn.prepare(
            "SELECT to_id FROM EntityLink WHERE user_id = ?1 AND from_type='event' AND from_id = ?2 AND "
            "relation_type='participated' AND deleted_at IS NULL ORDER BY created_at ASC, rowid ASC LIMIT 1");
        if (!st) return st.error();
        TRY(st->bind_all({user_id, event_id}));
        TRY(db::for_each_row(*st, [&](const db::Statement& row) {
            auto v = row.opt_text("to_id");
            if (v) main = std::move(*v);
            return false;
        }));
    }
    // The backend's own time text, so the change sorts right against the sync watermark.
    std::string now = timeutil::now_text();
    // contact_id and updated_at are rewritten even when the main contact is unchanged, so every
    // add and remove also bumps the event's updated_at.
    TRY(conn.execute("UPDATE \"Event\" SET contact_id = ?1, updated_at = ?2 WHERE id = ?3 AND user_id = ?4",
                     {main, now, event_id, user_id}));
    return success();
}

Result<models::EntityLink> add(db::Connection& conn, const std::string& event_id, const std::string& contact_id,
                               const std::string& role_in) {
    // Nobody joins a deleted event.
    TRY(deleted_record::check_parent(conn, deleted_record::Kind::event, event_id));
    std::string owner;
    {
        // The owner comes from the event row, not the caller; an archived event yields no row and
        // so reads as not_found, like a missing one.
        auto st = conn.prepare("SELECT user_id FROM \"Event\" WHERE id = ?1 AND archived_at IS NULL");
        if (!st) return st.error();
        TRY(st->bind(1, event_id));
        bool found = false;
        TRY(db::for_each_row(*st, [&](const db::Statement& row) {
            auto v = row.text("user_id");
            if (v) owner = std::move(*v);
            // found follows whether user_id could be read as text, not merely whether a row came
            // back.
            found = v.ok();
            return false;
        }));
        if (!found) return Error::not_found();
    }
    {
        // A contact with no row, or one belonging to another owner, leaves ok false and is refused
        // as an invalid parameter; ownership is judged before the deleted mark.
        auto st = conn.prepare("SELECT user_id, deleted_at FROM \"Contact\" WHERE id = ?1");
        if (!st) return st.error();
        TRY(st->bind(1, contact_id));
        bool ok = false, deleted = false;
        TRY(db::for_each_row(*st, [&](const db::Statement& row) {
            auto v = row.text("user_id");
            ok = v && *v == owner;
            deleted = !row.is_null("deleted_at");
            return false;
        }));
        if (!ok) return Error::invalid_param("contact " + contact_id + " not found or owner mismatch");
        // A deleted contact is never linked again, not even by a form that
        // sends back the participants it was shown.
        if (deleted) return deleted_record::parent_refusal(deleted_record::Kind::contact);
    }
    std::string role = is_role(role_in) ? role_in : "participant";
    // Every check above reads outside the transaction; only the link write, the main-contact
    // update and the read-back run inside it.
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(put_link(conn, owner, event_id, contact_id, role, true));
    TRY(sync_main_participant(conn, event_id, owner));
    // The read-back has no deleted_at filter; put_link has just made the pair's only row live, so
    // this is the row it wrote or kept.
    auto st = conn.prepare(
        "SELECT id, user_id, from_type, from_id, to_type, to_id, relation_type, role, label, created_at FROM "
        "EntityLink WHERE user_id = ?1 AND from_type='event' AND from_id = ?2 AND to_id = ?3 AND "
        "relation_type='participated'");
    if (!st) return st.error();
    TRY(st->bind_all({owner, event_id, contact_id}));
    auto link = db::first_row(*st, row_to_entity_link);
    if (!link) return link.error();
    // The statement is replaced by an empty one before the commit, so none of this call's prepared
    // statements is still open when it commits.
    st = db::Statement();
    TRY(tx->commit());
    return link;
}

// Returns live links only, in the same order that decides the main contact; replace_all takes its
// stored order from here.
Result<std::vector<models::EntityLink>> list(db::Connection& conn, const std::string& event_id,
                                             const std::string& user_id) {
    auto st = conn.prepare(
        "SELECT id, user_id, from_type, from_id, to_type, to_id, relation_type, role, label, created_at FROM "
        "EntityLink WHERE user_id = ?1 AND from_type='event' AND from_id = ?2 AND relation_type='participated' "
        "AND deleted_at IS NULL ORDER BY created_at ASC, rowid ASC");
    if (!st) return st.error();
    TRY(st->bind_all({user_id, event_id}));
    return db::collect_rows_strict<models::EntityLink>(*st, row_to_entity_link);
}

Result<void> remove(db::Connection& conn, const std::string& event_id, const std::string& contact_id,
                    const std::string& user_id) {
    // Marking the link and re-picking the main contact share one transaction, so the removal and
    // the new contact_id are committed together.
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    auto removed = mark_removed(conn, user_id, event_id, contact_id);
    if (!removed) return removed.error();
    if (*removed == 0) return Error::not_found();
    TRY(sync_main_participant(conn, event_id, user_id));
    return tx->commit();
}

Result<void> set_role(db::Connection& conn, const std::string& event_id, const std::string& contact_id,
                      const std::string& role, const std::string& user_id) {
    // The role is checked before any read, so an invalid role fails even for a missing event.
    if (!is_role(role)) return Error::invalid_param("invalid role " + role);
    // A deleted event's participants keep the roles they had.
    TRY(deleted_record::check_live(conn, deleted_record::Kind::event, event_id));
    // When it was set, so the sync tells the later of two devices' roles;
    // the participants' order and the main contact stay as they are.
    auto changed = conn.execute("UPDATE EntityLink SET role = ?1, role_at = " + link_times::set_again("role_at", "?5") +
                                    " WHERE user_id = ?2 AND from_type='event' AND from_id = ?3 AND to_id = ?4 AND "
                                    "relation_type='participated' AND deleted_at IS NULL",
                                {role, user_id, event_id, contact_id, timeutil::now_text()});
    if (!changed) return changed.error();
    // Zero rows means no live link of this pair, whether it was never added or already removed.
    if (*changed == 0) return Error::not_found();
    return success();
}

namespace {

// What a contact id stands for under an owner.
enum class ContactState { live, deleted, foreign };

// No row, or another owner's contact, gives foreign; otherwise deleted_at decides between live and
// deleted.
Result<ContactState> contact_state(db::Connection& conn, const std::string& contact_id, const std::string& owner) {
    auto st = conn.prepare("SELECT user_id, deleted_at FROM \"Contact\" WHERE id = ?1");
    if (!st) return st.error();
    TRY(st->bind(1, contact_id));
    ContactState state = ContactState::foreign;
    TRY(db::for_each_row(*st, [&](const db::Statement& row) {
        auto v = row.text("user_id");
        if (v && *v == owner) state = row.is_null("deleted_at") ? ContactState::live : ContactState::deleted;
        return false;
    }));
    return state;
}

}  // namespace

Result<void> replace_all(db::Connection& conn, const std::string& event_id, const std::string& owner,
                         const std::vector<std::string>& chosen_in) {
    // The cap counts the ids as sent, duplicates and deleted contacts included, and is checked
    // before any read.
    if (chosen_in.size() > kMaxParticipants)
        return Error::message("参与者过多（最多 " + std::to_string(kMaxParticipants) + " 人）");
    // Caches each id's state, so a repeated chosen id, or a stored link to a chosen contact, costs
    // one lookup.
    std::unordered_map<std::string, ContactState> states;
    auto state_of = [&](const std::string& id) -> Result<ContactState> {
        auto it = states.find(id);
        if (it != states.end()) return it->second;
        TRY_ASSIGN(auto s, contact_state(conn, id, owner));
        states.emplace(id, s);
        return s;
    };
    // The live chosen contacts, each once, in the order chosen.
    std::vector<std::string> chosen;
    // A foreign id fails the call here, before any write; a deleted one is dropped without error,
    // and a repeat keeps only its first position.
    for (const auto& id : chosen_in) {
        TRY_ASSIGN(auto s, state_of(id));
        if (s == ContactState::foreign) return Error::invalid_param("contact " + id + " not found or owner mismatch");
        if (s == ContactState::live && std::find(chosen.begin(), chosen.end(), id) == chosen.end())
            chosen.push_back(id);
    }
    TRY_ASSIGN(auto links, list(conn, event_id, owner));
    std::vector<std::string> stored;  // the live links, oldest first
    // Links to deleted contacts stay out of stored, so they are neither marked removed nor counted
    // in the prefix.
    for (const auto& l : links) {
        TRY_ASSIGN(auto s, state_of(l.to_id));
        if (s == ContactState::live) stored.push_back(l.to_id);
    }
    // The longest stretch of stored links that already begins the chosen list stays.
    std::vector<std::string> kept;
    // kept is stored narrowed to the chosen ids, in stored order, so links about to go do not
    // break the prefix. Example: stored A,B,C and chosen A,C,D give kept A,C and p = 2; B is
    // marked removed and D added, leaving A,C,D.
    for (const auto& id : stored)
        if (std::find(chosen.begin(), chosen.end(), id) != chosen.end()) kept.push_back(id);
    size_t p = 0;
    while (p < kept.size() && p < chosen.size() && kept[p] == chosen[p]) ++p;
    // Every stored link outside chosen[0..p) is marked removed, including chosen contacts out of
    // order. Example: stored A,B and chosen B,A give p = 0, so both are removed, then re-added as
    // B, A.
    for (const auto& id : stored) {
        if (std::find(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(p), id) !=
            chosen.begin() + static_cast<std::ptrdiff_t>(p))
            continue;
        TRY(mark_removed(conn, owner, event_id, id));
    }
    // put_link revives each just-removed link under its id as a new row, so the tail lands after
    // the kept prefix in chosen order. With take_role false a live link keeps its role, and a
    // revived one takes "participant".
    for (size_t i = p; i < chosen.size(); ++i) TRY(put_link(conn, owner, event_id, chosen[i], "participant", false));
    std::optional<std::string> main;
    if (!chosen.empty()) main = chosen.front();
    // Only contact_id changes, and only when it differs: IS NOT compares NULL as a value, so an
    // event with no participants before or after writes nothing. updated_at is not set here.
    TRY(conn.execute("UPDATE \"Event\" SET contact_id = ?1 WHERE id = ?2 AND user_id = ?3 AND contact_id IS NOT ?1",
                     {main, event_id, owner}));
    return success();
}

// Part 0 lists live links by created_at and rowid. Part 1 adds the main contact only when NOT
// EXISTS finds no live link, so the two parts never mix. An empty nickname or name counts as
// missing, and a contact with no row under the same owner reads as deleted.
Result<std::vector<models::EventParticipant>> named(db::Connection& conn, const std::string& event_id,
                                                    const std::string& owner) {
    // The links in their order; without links, the event's main contact.
    auto st = conn.prepare(
        "SELECT contact_id, nickname, deleted FROM (SELECT 0 AS part, l.created_at AS at, l.rowid AS seq, "
        "l.to_id AS contact_id, COALESCE(NULLIF(c.nickname, ''), NULLIF(c.name, '')) AS nickname, "
        "(c.id IS NULL OR c.deleted_at IS NOT NULL) AS deleted FROM EntityLink l LEFT JOIN \"Contact\" c ON c.id "
        "= l.to_id AND c.user_id = l.user_id WHERE l.user_id = ?1 AND l.from_type = 'event' AND l.from_id = ?2 "
        "AND l.relation_type = 'participated' AND l.deleted_at IS NULL UNION ALL SELECT 1, NULL, 0, e.contact_id, "
        "COALESCE(NULLIF(c.nickname, ''), NULLIF(c.name, '')), (c.id IS NULL OR c.deleted_at IS NOT NULL) FROM "
        "\"Event\" e LEFT JOIN \"Contact\" c ON c.id = e.contact_id AND c.user_id = e.user_id WHERE e.id = ?2 "
        "AND e.user_id = ?1 AND e.contact_id IS NOT NULL AND e.contact_id <> '' AND NOT EXISTS (SELECT 1 FROM "
        "EntityLink x WHERE x.user_id = ?1 AND x.from_type = 'event' AND x.from_id = ?2 AND x.relation_type = "
        "'participated' AND x.deleted_at IS NULL)) ORDER BY part, at, seq");
    if (!st) return st.error();
    TRY(st->bind_all({owner, event_id}));
    // deleted is true only for a readable non-zero value; nickname is absent when both names are
    // empty or NULL.
    return db::collect_rows<models::EventParticipant>(*st, [](const db::Statement& row) {
        models::EventParticipant p;
        db::RowReader r(row);
        r.text("contact_id", p.contact_id).opt_text("nickname", p.nickname);
        auto deleted = row.integer("deleted");
        p.deleted = deleted && *deleted != 0;
        return r.finish(std::move(p));
    });
}

}  // namespace business::event_participant
