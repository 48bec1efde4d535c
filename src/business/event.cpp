#include "business/event.hpp"

#include "business/deleted_record.hpp"
#include "business/event_participant.hpp"
#include "business/interaction.hpp"
#include "business/reminder.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace business::event {

namespace {

const char* const kSelect =
    "SELECT Event.id, Event.user_id, Event.title, Event.event_type, Event.start_at, Event.end_at, "
    "Event.location, Event.contact_id, Event.project_id, Event.reminder_lead_minutes, Event.archived_at, "
    "Event.created_at, Event.updated_at, Event.deleted_at, c.nickname AS contact_nickname, p.title AS "
    "project_title FROM Event LEFT JOIN \"Contact\" c ON c.id = Event.contact_id AND c.user_id = Event.user_id "
    "LEFT JOIN \"Project\" p ON p.id = Event.project_id AND p.user_id = Event.user_id";

Result<models::Event> read_one(db::Connection& conn, const char* condition, const std::string& id) {
    auto st = conn.prepare(std::string(kSelect) + condition);
    if (!st) return st.error();
    TRY(st->bind(1, id));
    return db::first_row(*st, row_to_event);
}

Result<std::vector<models::Event>> read_all(db::Statement& st) {
    return db::collect_rows<models::Event>(st, row_to_event);
}

// The lead-time reminder follows every create, and every update that moves
// what it is derived from, inside the caller's transaction: when it cannot
// be derived (a start without a zone, a lead out of range) the whole change
// is refused and rolled back.
Result<void> derive_reminder(db::Connection& conn, const models::Event& e) {
    auto r = reminder::sync_event_reminder(conn, e);
    if (!r) return r.error();
    return success();
}

// What an event's lead-time reminder is derived from.
struct LeadInputs {
    std::optional<std::string> start_at;
    std::optional<int64_t> lead;
    bool archived = false;
    bool operator==(const LeadInputs&) const = default;
};

LeadInputs lead_inputs_of(const models::Event& e) {
    return {.start_at = e.start_at, .lead = e.reminder_lead_minutes, .archived = e.archived_at.has_value()};
}

// The one-event reads carry the participants with their names.
Result<models::Event> with_participants(db::Connection& conn, Result<models::Event> e) {
    if (!e) return e;
    TRY_ASSIGN(auto named, event_participant::named(conn, e->id, e->user_id));
    e->participants = std::move(named);
    return e;
}

}  // namespace

bool ends_before_start(const std::string& start_at, const std::optional<std::string>& end_at) {
    if (!end_at) return false;
    auto start = timeutil::parse_instant(start_at);
    auto end = timeutil::parse_instant(*end_at);
    return start && end && *end < *start;
}

Result<models::Event> row_to_event(const db::Statement& row) {
    models::Event e;
    db::RowReader r(row);
    r.text("id", e.id)
        .text("user_id", e.user_id)
        .text("title", e.title)
        .text("event_type", e.event_type)
        .text("start_at", e.start_at)
        .opt_text("end_at", e.end_at)
        .opt_text("location", e.location)
        .opt_text("contact_id", e.contact_id)
        .opt_text("project_id", e.project_id)
        .opt_integer("reminder_lead_minutes", e.reminder_lead_minutes)
        .opt_text("archived_at", e.archived_at)
        .text("created_at", e.created_at)
        .text("updated_at", e.updated_at)
        .lenient_text("deleted_at", e.deleted_at)
        .opt_text("contact_nickname", e.contact_nickname)
        .opt_text("project_title", e.project_title);
    return r.finish(std::move(e));
}

// The lists' orders by the instant a start names, whatever offset it
// carries ("…Z" or "…+08:00" from an import or a sync), as their bounds
// compare; a start that names none stands after the times (as its text
// did), and equal starts keep the order they were made in.
constexpr const char* kSoonestFirst = "julianday(Event.start_at) ASC NULLS LAST, Event.start_at ASC, Event.rowid ASC";
constexpr const char* kNewestFirst = "julianday(Event.start_at) DESC NULLS FIRST, Event.start_at DESC, Event.id DESC";

Result<models::Event> get(db::Connection& conn, const std::string& id) {
    return with_participants(conn, read_one(conn, " WHERE Event.id = ?1 AND Event.deleted_at IS NULL", id));
}

Result<std::vector<models::Event>> get_upcoming(db::Connection& conn, const std::string& user_id,
                                                std::optional<int64_t> limit) {
    std::string now = timeutil::now_text();
    auto st = conn.prepare(
        std::string(kSelect) +
        " WHERE Event.user_id = ?1 AND julianday(Event.start_at) >= julianday(?2) AND Event.archived_at IS NULL AND "
        "Event.deleted_at IS NULL ORDER BY " +
        std::string(kSoonestFirst) + " LIMIT ?3");
    if (!st) return st.error();
    TRY(st->bind_all({user_id, now, limit.value_or(5)}));
    return read_all(*st);
}

Result<std::vector<models::Event>> list(db::Connection& conn, const std::string& user_id, const ListFilter& f) {
    std::vector<models::Event> out;
    TRY(each_listed(conn, user_id, f, [&](models::Event&& e) { out.push_back(std::move(e)); }));
    return out;
}

Result<void> each_listed(db::Connection& conn, const std::string& user_id, const ListFilter& f,
                         const std::function<void(models::Event&&)>& fn) {
    std::string sql = std::string(kSelect) + " WHERE Event.user_id = ?1";
    // Each filter's condition has its own fixed parameter: ?2 the contact,
    // ?3 the project, ?4 and ?5 the start range, ?6 the limit, ?7 the end bound.
    if (f.contact_id)
        sql +=
            " AND (Event.contact_id = ?2 OR EXISTS (SELECT 1 FROM EntityLink l WHERE l.user_id = Event.user_id AND "
            "l.from_type = 'event' AND l.from_id = Event.id AND l.to_type = 'contact' AND l.to_id = ?2 AND "
            "l.relation_type = 'participated' AND l.deleted_at IS NULL))";
    if (f.project_id) sql += " AND Event.project_id = ?3";
    // Times may carry any offset ("…+08:00" from an import or a sync): bounds compare instants.
    if (f.start_after) sql += " AND julianday(Event.start_at) >= julianday(?4)";
    if (f.start_before) sql += " AND julianday(Event.start_at) <= julianday(?5)";
    if (f.archived && *f.archived == "all") {
    } else if (f.archived && (*f.archived == "true" || *f.archived == "1")) {
        sql += " AND Event.archived_at IS NOT NULL";
    } else {
        sql += " AND Event.archived_at IS NULL";
    }
    // ?7 is always in the text (binding past the highest parameter fails); absent, it keeps every row.
    sql +=
        " AND (?7 IS NULL OR MAX(julianday(Event.start_at), COALESCE(julianday(Event.end_at), "
        "julianday(Event.start_at))) >= julianday(?7))";
    sql += " AND Event.deleted_at IS NULL ORDER BY ";
    sql += f.order && *f.order == "newest" ? kNewestFirst : kSoonestFirst;
    sql += " LIMIT ?6";
    auto st = conn.prepare(sql);
    if (!st) return st.error();
    TRY(st->bind_all(
        {user_id, f.contact_id, f.project_id, f.start_after, f.start_before, f.limit.value_or(100), f.ends_after}));
    return db::each_row<models::Event>(*st, row_to_event, fn);
}

Result<models::Event> create(db::Connection& conn, const models::CreateEventInput& in) {
    std::string id = uuid::v4();
    std::string now = timeutil::now_text();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(deleted_record::check_parent(conn, deleted_record::Kind::contact, in.contact_id));
    TRY(deleted_record::check_parent(conn, deleted_record::Kind::project, in.project_id));
    TRY(conn.execute(
        "INSERT INTO Event (id, user_id, title, event_type, start_at, end_at, location, contact_id, project_id, "
        "reminder_lead_minutes, archived_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
        "?10, ?11, ?12, ?13)",
        {id, in.user_id, in.title, in.event_type, in.start_at, in.end_at, in.location, in.contact_id, in.project_id,
         in.reminder_lead_minutes, nullptr, now, now}));
    // The participants in the same transaction: a contact that cannot be
    // linked leaves no event behind.
    if (in.participant_contact_ids && !in.participant_contact_ids->empty())
        TRY(event_participant::replace_all(conn, id, in.user_id, *in.participant_contact_ids));
    auto e = with_participants(conn, read_one(conn, " WHERE Event.id = ?1", id));
    if (!e) return e.error();
    TRY(derive_reminder(conn, *e));
    TRY(tx->commit());
    return e;
}

Result<Updated> update_with_lead(db::Connection& conn, const models::UpdateEventInput& in) {
    std::string now = timeutil::now_text();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(deleted_record::check_live(conn, deleted_record::Kind::event, in.id));
    // Nor is it moved under a deleted contact or project.
    using deleted_record::Kind;
    TRY(deleted_record::check_moved_parent(conn, Kind::event, in.id, Kind::contact, in.contact_id));
    TRY(deleted_record::check_moved_parent(conn, Kind::event, in.id, Kind::project, in.project_id));

    std::optional<std::string> previous_mark;
    std::optional<LeadInputs> lead_before;
    {
        auto st = conn.prepare("SELECT archived_at, start_at, reminder_lead_minutes FROM Event WHERE id = ?1");
        if (!st) return st.error();
        TRY(st->bind(1, in.id));
        TRY(db::for_each_row(*st, [&](const db::Statement& row) {
            auto v = row.opt_text("archived_at");
            if (v) previous_mark = std::move(*v);
            LeadInputs was;
            db::RowReader r(row);
            r.opt_text("start_at", was.start_at).opt_integer("reminder_lead_minutes", was.lead);
            was.archived = previous_mark.has_value();
            if (r.ok()) lead_before = std::move(was);
            return false;
        }));
    }

    db::SetClause set;
    set.required("title", in.title)
        .required("event_type", in.event_type)
        .required("start_at", in.start_at)
        .clearable("end_at", in.end_at)
        .clearable("location", in.location)
        .clearable("contact_id", in.contact_id)
        .clearable("project_id", in.project_id)
        .clearable("reminder_lead_minutes", in.reminder_lead_minutes)
        .clearable("archived_at", in.archived_at)
        .set("updated_at", now);
    TRY(set.update_by_id(conn, "Event", in.id));
    auto e = read_one(conn, " WHERE Event.id = ?1", in.id);
    if (!e) return e.error();
    if (in.participant_contact_ids) {
        TRY(event_participant::replace_all(conn, in.id, e->user_id, *in.participant_contact_ids));
        e = read_one(conn, " WHERE Event.id = ?1", in.id);
        if (!e) return e.error();
    }
    e = with_participants(conn, std::move(e));
    if (!e) return e.error();

    // First archiving: log the event as an 'archive' interaction and carry its notes over.
    bool archived_now = e->archived_at && !e->archived_at->empty();
    bool was_archived = previous_mark && !previous_mark->empty();
    if (archived_now && !was_archived) {
        const std::string& occurred = (e->end_at && !e->end_at->empty()) ? *e->end_at : *e->archived_at;
        std::string created = timeutil::now_text();
        std::optional<std::string> contact;
        if (e->contact_id && !e->contact_id->empty()) contact = e->contact_id;
        // A main contact not on this device (the event came with a sync
        // pass before it): the meeting is logged without one, as for an
        // event without a contact, and the event is archived all the same.
        if (contact) {
            TRY_ASSIGN(int64_t here, conn.query_int("SELECT COUNT(*) FROM \"Contact\" WHERE id = ?1", {*contact}));
            if (here == 0) contact.reset();
        }
        // The meeting's id, as the start-up bookkeeping gives it: a device
        // that logged the meeting there and one that archives it make one row.
        std::string interaction_id = interaction::meeting_id(in.id, contact);
        // Archiving again after an un-archive finds the first interaction in
        // place; a contact the start-up bookkeeping already logged for this
        // event gets no second one.
        auto inserted = conn.execute(
            "INSERT INTO Interaction (id, user_id, contact_id, action_id, event_id, occurred_at, channel, summary, "
            "source, source_ref, created_at, updated_at) SELECT ?1, ?2, ?3, NULL, ?4, ?5, NULL, ?6, 'archive', ?4, ?7, "
            "?7 "
            "WHERE "
            "NOT EXISTS (SELECT 1 FROM Interaction WHERE event_id = ?4 AND source = 'event' AND contact_id IS ?3) "
            "ON CONFLICT DO NOTHING",
            {interaction_id, e->user_id, contact, in.id, occurred, e->title, created});
        if (!inserted) return inserted.error();
        if (*inserted > 0) TRY(interaction::settle_contact(conn, contact));
        if (*inserted > 0) {
            TRY(conn.execute(
                "INSERT OR IGNORE INTO NoteEntity (id, note_id, user_id, entity_type, entity_id, created_at) SELECT "
                "lower(hex(randomblob(16))), ne.note_id, ne.user_id, 'interaction', ?1, ?2 FROM NoteEntity ne "
                "WHERE ne.user_id = ?3 AND ne.entity_type = 'event' AND ne.entity_id = ?4 AND ne.deleted_at IS NULL",
                {interaction_id, created, e->user_id, in.id}));
        }
    }
    Updated out;
    // Only a change of what the reminder is derived from derives it again:
    // an edit of the title or the place leaves the reminder as it stands,
    // with a time, a dismissal or a deletion the user (or another device)
    // gave it since.
    const LeadInputs lead_after = lead_inputs_of(*e);
    if (!lead_before || *lead_before != lead_after) {
        // Archived or brought back with its time as it was: a reminder still
        // in force keeps its own time too.
        const bool time_moved =
            !lead_before || lead_before->start_at != lead_after.start_at || lead_before->lead != lead_after.lead;
        TRY_ASSIGN(out.lead, reminder::sync_event_reminder(conn, *e, time_moved));
        out.lead_derived = true;
    }
    TRY(tx->commit());
    out.event = std::move(*e);
    return out;
}

Result<models::Event> update(db::Connection& conn, const models::UpdateEventInput& in) {
    TRY_ASSIGN(auto u, update_with_lead(conn, in));
    return std::move(u.event);
}

Result<void> remove(db::Connection& conn, const std::string& id) {
    std::string now = timeutil::now_text();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    TRY(conn.execute("UPDATE Event SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
                     {now, id}));
    TRY(conn.execute("UPDATE Reminder SET deleted_at = ?1, updated_at = ?1 WHERE event_id = ?2 AND deleted_at IS NULL",
                     {now, id}));
    return tx->commit();
}

}  // namespace business::event
