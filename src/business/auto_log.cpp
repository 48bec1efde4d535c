#include "business/auto_log.hpp"

#include "business/interaction.hpp"
#include "business/keep_in_touch.hpp"
#include "storage/last_interaction.hpp"
#include "util/time.hpp"

namespace business::auto_log {

Result<std::vector<EndedEvent>> fetch_recently_ended_events(db::Connection& conn, int64_t window_seconds) {
    // The open events' index on end_at narrows the read to the days around
    // the window, compared as text: an end written with any offset, or in
    // SQLite's own form, starts with its local date, never more than a day
    // from its UTC date.  The instants then decide.
    using std::chrono::hours;
    using std::chrono::seconds;
    const auto now = timeutil::now();
    const std::string from_day = timeutil::format_utc(now - seconds(window_seconds) - hours(24)).substr(0, 10);
    const std::string to_day = timeutil::format_utc(now + hours(48)).substr(0, 10);
    auto st = conn.prepare(
        "SELECT e.id, e.user_id, e.title, e.end_at FROM \"Event\" e WHERE e.archived_at IS NULL AND e.deleted_at IS "
        "NULL AND e.end_at IS NOT NULL AND e.end_at >= ?2 AND e.end_at < ?3 AND julianday(e.end_at) >= "
        "julianday('now') - (?1 / 86400.0) AND julianday(e.end_at) <  julianday('now') AND EXISTS ( SELECT 1 FROM "
        "EntityLink el WHERE el.user_id = e.user_id AND el.from_type = 'event' AND el.from_id = e.id AND "
        "el.relation_type = 'participated' AND el.deleted_at IS NULL ) ORDER BY e.end_at ASC");
    if (!st) return st.error();
    TRY(st->bind_all({window_seconds, from_day, to_day}));
    return db::collect_rows<EndedEvent>(*st, [](const db::Statement& row) {
        EndedEvent e;
        db::RowReader r(row);
        r.text("id", e.id).text("user_id", e.user_id).text("title", e.title).text("end_at", e.end_at);
        return r.finish(std::move(e));
    });
}

Result<size_t> touch_contacts_for_event(db::Connection& conn, const EndedEvent& event) {
    std::vector<std::string> participants;
    {
        auto st = conn.prepare(
            "SELECT el.to_id FROM EntityLink el WHERE el.user_id = ?1 AND el.from_type = 'event' AND el.from_id = "
            "?2 AND el.relation_type = 'participated' AND el.deleted_at IS NULL");
        if (!st) return st.error();
        TRY(st->bind_all({event.user_id, event.id}));
        TRY_ASSIGN(participants,
                   db::collect_rows<std::string>(*st, [](const db::Statement& row) { return row.text("to_id"); }));
    }
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    // The meeting is one interaction per live participant of the event's
    // owner, written once: a participant who already has an interaction of
    // this event (this one from an earlier start, even deleted by the user,
    // or the one archiving the event wrote) gets none.
    auto log = conn.prepare(
        "INSERT INTO Interaction (id, user_id, contact_id, action_id, event_id, occurred_at, channel, summary, "
        "source, source_ref, created_at, updated_at) SELECT ?1, c.user_id, c.id, NULL, ?2, ?3, NULL, ?4, 'event', ?2, "
        "?5, "
        "?5 FROM "
        "Contact c WHERE c.id = ?6 AND c.user_id = ?7 AND c.deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM "
        "Interaction i WHERE i.contact_id = c.id AND i.event_id = ?2) ON CONFLICT DO NOTHING");
    if (!log) return log.error();
    std::string now = timeutil::now_text();
    size_t moved = 0;
    for (const auto& contact : participants) {
        log->reset();
        TRY(log->bind_all({interaction::meeting_id(event.id, contact), event.id, event.end_at, event.title, now,
                           contact, event.user_id}));
        TRY(log->run());
        const bool logged = conn.changes() > 0;
        TRY_ASSIGN(bool changed, last_interaction::refresh(conn, contact));
        if (changed) ++moved;
        // The plan follows the time: a participant whose meeting an earlier
        // start logged, and whose time stands, keeps the plan it has.
        if (logged || changed) keep_in_touch::reschedule_after_interaction(conn, contact);
    }
    log->reset();
    TRY(tx->commit());
    return moved;
}

Result<size_t> run(db::Connection& conn, int64_t window_seconds) {
    auto events = fetch_recently_ended_events(conn, window_seconds);
    if (!events) return events.error();
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    size_t total = 0;
    for (const auto& e : *events) {
        auto n = touch_contacts_for_event(conn, e);
        if (!n) {
            // This event's savepoint is already undone; keep the events before it.
            TRY(tx->commit());
            return n.error();
        }
        total += *n;
    }
    TRY(tx->commit());
    return total;
}

}  // namespace business::auto_log
