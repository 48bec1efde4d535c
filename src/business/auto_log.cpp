#include "business/auto_log.hpp"

#include "business/keep_in_touch.hpp"

namespace business::auto_log {

Result<std::vector<EndedEvent>> fetch_recently_ended_events(db::Connection& conn, int64_t window_seconds) {
    auto st = conn.prepare(
        "SELECT e.id, e.user_id, e.title, e.end_at FROM \"Event\" e WHERE e.archived_at IS NULL AND e.end_at IS "
        "NOT NULL AND julianday(e.end_at) >= julianday('now') - (?1 / 86400.0) AND julianday(e.end_at) <  "
        "julianday('now') AND EXISTS ( SELECT 1 FROM EntityLink el WHERE el.user_id = e.user_id AND el.from_type "
        "= 'event' AND el.from_id = e.id AND el.relation_type = 'participated' ) ORDER BY e.end_at ASC");
    if (!st) return st.error();
    TRY(st->bind(1, window_seconds));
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
            "?2 AND el.relation_type = 'participated'");
        if (!st) return st.error();
        TRY(st->bind_all({event.user_id, event.id}));
        TRY_ASSIGN(participants,
                   db::collect_rows<std::string>(*st, [](const db::Statement& row) { return row.text("to_id"); }));
    }
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();
    // The stored time and the event's end are compared as instants; a stored
    // time that does not read as a date-time is compared as text.
    auto move = conn.prepare(
        "UPDATE Contact SET last_interaction_at = ?1 WHERE id = ?2 AND user_id = ?3 AND (last_interaction_at IS "
        "NULL OR (CASE WHEN julianday(last_interaction_at) IS NULL THEN last_interaction_at < ?1 ELSE "
        "julianday(last_interaction_at) < julianday(?1) END))");
    if (!move) return move.error();
    size_t moved = 0;
    for (const auto& contact : participants) {
        move->reset();
        TRY(move->bind_all({event.end_at, contact, event.user_id}));
        TRY(move->run());
        if (conn.changes() > 0) ++moved;
        keep_in_touch::reschedule_after_interaction(conn, contact);
    }
    move->reset();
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
