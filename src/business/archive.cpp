/*
 * Counts, lists and restores the user's archived actions, events and projects. Each helper
 * switches on Entity to pick the SQL text for one table. A row counts as archived only when it is
 * not deleted and its archived_at is neither NULL nor ''. "Recent" means archived at or after a
 * cutoff 30 days before the given time. bulk_unarchive restores the recent set in one transaction
 * and re-derives the reminder of each restored event.
 */
#include "business/archive.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "business/event.hpp"
#include "business/reminder.hpp"
#include "util/log.hpp"

namespace business::archive {

namespace {

// ?1 user id, ?2 the cutoff (now − 30 days).
const char* count_sql(Entity e) {
    // julianday compares the archive time and the cutoff as instants, whatever text format each is
    // stored in.
    switch (e) {
        case Entity::action:
            return "SELECT COUNT(*) AS total, COALESCE(SUM(julianday(archived_at) >= julianday(?2)), 0) AS recent "
                   "FROM Action WHERE user_id = ?1 AND deleted_at IS NULL AND archived_at IS NOT NULL AND "
                   "archived_at <> ''";
        case Entity::event:
            return "SELECT COUNT(*) AS total, COALESCE(SUM(julianday(archived_at) >= julianday(?2)), 0) AS recent "
                   "FROM Event WHERE user_id = ?1 AND deleted_at IS NULL AND archived_at IS NOT NULL AND "
                   "archived_at <> ''";
        case Entity::project:
            return "SELECT COUNT(*) AS total, COALESCE(SUM(julianday(archived_at) >= julianday(?2)), 0) AS recent "
                   "FROM \"Project\" WHERE user_id = ?1 AND deleted_at IS NULL AND archived_at IS NOT NULL AND "
                   "archived_at <> ''";
    }
    // Reached only for a value outside the three entities.
    return nullptr;
}

// The ids of the rows in the 30-day figure.  ?1 user id, ?2 the cutoff.
const char* recent_ids_sql(Entity e) {
    switch (e) {
        case Entity::action:
            return "SELECT id FROM Action WHERE user_id = ?1 AND deleted_at IS NULL AND archived_at IS NOT NULL "
                   "AND archived_at <> '' AND julianday(archived_at) >= julianday(?2)";
        case Entity::event:
            return "SELECT id FROM Event WHERE user_id = ?1 AND deleted_at IS NULL AND archived_at IS NOT NULL "
                   "AND archived_at <> '' AND julianday(archived_at) >= julianday(?2)";
        case Entity::project:
            return "SELECT id FROM \"Project\" WHERE user_id = ?1 AND deleted_at IS NULL AND archived_at IS NOT "
                   "NULL AND archived_at <> '' AND julianday(archived_at) >= julianday(?2)";
    }
    return nullptr;
}

// Most recently archived first; rows put away by one sweep share that time,
// so among them the newest event (by start) or action (by completion) leads.
// ?1 user id, ?2 the limit, ?3 the offset.
const char* list_sql(Entity e) {
    // "julianday(...) IS NULL" puts archive texts that name no instant after all the others.
    switch (e) {
        case Entity::action:
            return "SELECT id, title, archived_at FROM Action WHERE user_id = ?1 AND deleted_at IS NULL AND "
                   "archived_at IS NOT NULL AND archived_at <> '' ORDER BY julianday(archived_at) IS NULL, "
                   "julianday(archived_at) DESC, julianday(completed_at) DESC, id ASC LIMIT ?2 OFFSET ?3";
        case Entity::event:
            return "SELECT id, title, archived_at FROM Event WHERE user_id = ?1 AND deleted_at IS NULL AND "
                   "archived_at IS NOT NULL AND archived_at <> '' ORDER BY julianday(archived_at) IS NULL, "
                   "julianday(archived_at) DESC, julianday(start_at) DESC, id ASC LIMIT ?2 OFFSET ?3";
        case Entity::project:
            return "SELECT id, title, archived_at FROM \"Project\" WHERE user_id = ?1 AND deleted_at IS NULL AND "
                   "archived_at IS NOT NULL AND archived_at <> '' ORDER BY julianday(archived_at) IS NULL, "
                   "julianday(archived_at) DESC, id ASC LIMIT ?2 OFFSET ?3";
    }
    return nullptr;
}

// ?1 the backend's time text, ?2 the row id.
const char* restore_sql(Entity e) {
    // Matches by id alone; bulk_unarchive passes only ids it has already filtered by user.
    switch (e) {
        case Entity::action:
            return "UPDATE Action SET archived_at = NULL, updated_at = ?1 WHERE id = ?2";
        case Entity::event:
            return "UPDATE Event SET archived_at = NULL, updated_at = ?1 WHERE id = ?2";
        case Entity::project:
            return "UPDATE \"Project\" SET archived_at = NULL, updated_at = ?1 WHERE id = ?2";
    }
    return nullptr;
}

// 30 × 86400 = 2,592,000 seconds before now, with every day counted as 86,400 seconds.
std::string cutoff_text(timeutil::TimePoint now) {
    return timeutil::format_utc(now - std::chrono::seconds(30LL * 86400));
}

// If no row comes back, both figures stay 0.
Result<KindFigures> figures(db::Connection& conn, Entity e, const std::string& user_id, const std::string& cutoff) {
    auto st = conn.prepare(count_sql(e));
    if (!st) return st.error();
    TRY(st->bind_all({user_id, cutoff}));
    auto has = st->step();
    if (!has) return has.error();
    if (!*has) return KindFigures{};
    auto total = st->integer("total");
    if (!total) return total.error();
    auto recent = st->integer("recent");
    if (!recent) return recent.error();
    return KindFigures{*total, *recent};
}

}  // namespace

Result<Entity> parse_entity(const std::string& entity) {
    if (entity == "action") return Entity::action;
    if (entity == "event") return Entity::event;
    if (entity == "project") return Entity::project;
    return Error::invalid_param("unknown archive entity: " + entity);
}

// The first entity whose query fails stops the summary and returns its error.
Result<Summary> summary(db::Connection& conn, const std::string& user_id, timeutil::TimePoint now) {
    const std::string cutoff = cutoff_text(now);
    Summary s;
    auto a = figures(conn, Entity::action, user_id, cutoff);
    if (!a) return a.error();
    auto e = figures(conn, Entity::event, user_id, cutoff);
    if (!e) return e.error();
    auto p = figures(conn, Entity::project, user_id, cutoff);
    if (!p) return p.error();
    s.action = *a;
    s.event = *e;
    s.project = *p;
    return s;
}

// A negative offset is clamped to 0; the limit is bound as given.
Result<std::vector<Item>> list(db::Connection& conn, const std::string& user_id, Entity entity, int64_t limit,
                               int64_t offset) {
    auto st = conn.prepare(list_sql(entity));
    if (!st) return st.error();
    TRY(st->bind_all({user_id, limit, std::max<int64_t>(offset, 0)}));
    std::vector<Item> out;
    TRY(db::for_each_row(*st, [&](const db::Statement& row) {
        Item item;
        db::RowReader r(row);
        r.text("id", item.id).text("archived_at", item.archived_at);
        std::optional<std::string> title;
        r.opt_text("title", title);
        // Returning true keeps reading, so an unreadable row is skipped without failing the list;
        // a NULL title becomes "".
        if (!r.ok()) return true;  // an unreadable row is left out
        item.title = title.value_or("");
        out.push_back(std::move(item));
        return true;
    }));
    return out;
}

// The cutoff and the restore time both derive from one given instant.
Result<int64_t> bulk_unarchive(db::Connection& conn, const std::string& user_id, Entity entity,
                               timeutil::TimePoint now) {
    const std::string cutoff = cutoff_text(now);
    const std::string now_text = timeutil::format_utc(now);
    auto tx = db::Transaction::begin(conn);
    if (!tx) return tx.error();

    std::vector<std::string> ids;
    {
        // All ids are read before any update, so the restores cannot change the set being read; a
        // row whose id cannot be read fails the whole restore.
        auto st = conn.prepare(recent_ids_sql(entity));
        if (!st) return st.error();
        TRY(st->bind_all({user_id, cutoff}));
        TRY_ASSIGN(ids,
                   db::collect_rows_strict<std::string>(*st, [](const db::Statement& row) { return row.text("id"); }));
    }
    for (const auto& id : ids) {
        TRY(conn.execute(restore_sql(entity), {now_text, id}));
        // Only events need the step below; actions and projects are done once archived_at is
        // cleared.
        if (entity != Entity::event) continue;
        // As if the event had been updated: a restored upcoming event gets
        // its lead-time reminder back, and one that stayed (it had rung)
        // keeps the time it has.  An event whose reminder cannot be
        // derived (a start that names no instant) is still restored, without
        // one, as the event list would show it.
        auto restored = event::get(conn, id);
        if (!restored) return restored.error();
        // A nested transaction for each event, so a failed reminder sync is undone while the event
        // stays restored.
        auto unit = db::Transaction::begin(conn);
        if (!unit) return unit.error();
        auto r = reminder::sync_event_reminder(conn, *restored, false);
        // The failure is logged and the loop continues without committing unit.
        if (!r) {
            applog::line("archive", std::string("reminder of a restored event not derived: ") + r.error().to_text());
            continue;  // the savepoint rolls back
        }
        TRY(unit->commit());
    }
    TRY(tx->commit());
    // Returns the number of ids found, not the rows the updates report.
    return static_cast<int64_t>(ids.size());
}

// The keys pair each entity's total with its 30-day figure, for example action_count and
// action_30d.
void to_json(jsonutil::OJson& j, const Summary& s) {
    j = {{"action_count", s.action.total}, {"event_count", s.event.total}, {"project_count", s.project.total},
         {"action_30d", s.action.recent},  {"event_30d", s.event.recent},  {"project_30d", s.project.recent}};
}

void to_json(jsonutil::OJson& j, const Totals& t) {
    j = {{"action", t.action}, {"event", t.event}, {"project", t.project}};
}

void to_json(jsonutil::OJson& j, const Item& item) {
    j = {{"id", item.id}, {"title", item.title}, {"archived_at", item.archived_at}};
}

}  // namespace business::archive
