/*
 * Works on events during a pull. undo_stale_archive inspects only the JSON copies (archived_at,
 * start_at and end_at across local, base, pulled and merged) and may clear archived_at in the
 * merged copy. settle_lead_reminders reads each listed event's row and runs one cached UPDATE for
 * each event that is archived or deleted. A text field that is missing or not a string reads as
 * absent.
 */
#include "sync/event_end.hpp"

#include <chrono>
#include <optional>

namespace cloud_sync::event_end {

namespace {

using Json = nlohmann::json;

std::optional<std::string> text_of(const Json& row, const char* name) {
    auto it = row.find(name);
    if (it == row.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool archived(const Json& row) {
    auto at = text_of(row, "archived_at");
    return at && !at->empty();
}

bool moved(const Json& side, const Json& base) {
    // Comparing optionals makes "absent on both sides" equal, and a non-string value counts as
    // absent.
    return text_of(side, "start_at") != text_of(base, "start_at") || text_of(side, "end_at") != text_of(base, "end_at");
}

// Over as the archive sweep reads it: the start and any end a day back.
// An end that names no instant keeps the event.
bool over(const Json& event, timeutil::TimePoint now) {
    const auto cutoff = now - std::chrono::hours(24);
    auto start = timeutil::parse_instant(text_of(event, "start_at").value_or(""));
    // A start that is missing or unparsable leaves the event not over, so the archive can be taken
    // back.
    if (!start || !(*start < cutoff)) return false;
    auto end = text_of(event, "end_at");
    // With no end, the start decides: an event that started 30 hours before now is over. One whose
    // end lies 20 hours back is not.
    if (!end) return true;
    auto end_at = timeutil::parse_instant(*end);
    return end_at && *end_at < cutoff;
}

}  // namespace

void undo_stale_archive(const Json& local, const Json& base, const Json& pulled, Json& merged,
                        timeutil::TimePoint now) {
    if (!merged.is_object() || !base.is_object() || !local.is_object() || !pulled.is_object()) return;
    if (!archived(merged) || archived(base)) return;
    const bool here = archived(local), there = archived(pulled);
    // Only one side archived; when both did or neither did, the merge stands.
    if (here == there) return;
    // The side that did not archive is the one whose move may make the archive stale.
    const Json& mover = here ? pulled : local;
    if (!moved(mover, base) || over(merged, now)) return;
    merged["archived_at"] = nullptr;
}

Result<bool> settle_lead_reminders(db::Connection& conn, const std::set<std::string>& events) {
    bool changed = false;
    for (const auto& id : events) {
        std::optional<std::string> archived_at, deleted_at;
        {
            auto st = conn.prepare_cached("SELECT archived_at, deleted_at FROM \"Event\" WHERE id = ?1");
            if (!st) return st.error();
            TRY((*st)->bind(1, id));
            // Returning false stops after the first row. With no row, both values stay nullopt and
            // the event is skipped below.
            TRY(db::for_each_row(**st, [&](const db::Statement& row) {
                archived_at = row.text_at(0);
                deleted_at = row.text_at(1);
                return false;
            }));
            (*st)->reset();
        }
        const bool deleted = deleted_at && !deleted_at->empty();
        if (!deleted && !(archived_at && !archived_at->empty())) continue;
        // An archived event's reminder that rang stays as history; a
        // deleted event keeps none.
        auto st = conn.prepare_cached(
            "UPDATE \"Reminder\" SET \"deleted_at\" = ?1, \"dismissed\" = 1, \"updated_at\" = ?1 WHERE \"event_id\" = "
            "?2 AND (\"id\" = ?3 "
            "OR substr(\"id\", 1, length(?3) + 1) = ?3 || '~') AND \"deleted_at\" IS NULL AND (?4 OR "
            "\"dispatched\" = 0)");
        if (!st) return st.error();
        // For event "e1", ?3 matches "auto-rem-e1" and "auto-rem-e1~2" but not "auto-rem-e10". ?4
        // is 1 for a deleted event, so reminders already dispatched are taken as well.
        TRY((*st)->bind_all({deleted ? *deleted_at : *archived_at, id, "auto-rem-" + id, int64_t{deleted ? 1 : 0}}));
        TRY((*st)->run());
        (*st)->reset();
        // changes() is read right after this UPDATE, before any other statement can overwrite the
        // count.
        changed = changed || conn.changes() > 0;
    }
    return changed;
}

}  // namespace cloud_sync::event_end
