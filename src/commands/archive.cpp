// "archive_sweep"; the archive figures ("archive_summary", "archive_counts"),
// the archived rows of one kind, newest first ("list_archived"), and the undo of
// the last 30 days' archiving ("bulk_unarchive").  Each takes the Database
// lock for its reading or writing.
#include "business/archive.hpp"
#include "business/archive_sweep.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"

namespace commands::archive {

namespace {
using dispatch::OJson;

// The figures as of now, read under the lock.
Result<business::archive::Summary> summary_now(db::Connection& conn, const std::string& user_id) {
    return business::archive::summary(conn, user_id, timeutil::now());
}

// {"action_count", "event_count", "project_count", "action_30d", "event_30d", "project_30d"}.
Result<OJson> archive_summary(db::Database& database, const std::string& user_id) {
    auto s = under_lock(database, summary_now, user_id);
    if (!s) return s.error();
    OJson j = OJson::object();
    j["action_count"] = s->action.total;
    j["event_count"] = s->event.total;
    j["project_count"] = s->project.total;
    j["action_30d"] = s->action.recent;
    j["event_30d"] = s->event.recent;
    j["project_30d"] = s->project.recent;
    return j;
}

// {"action", "event", "project"}: the totals.
Result<OJson> archive_counts(db::Database& database, const std::string& user_id) {
    auto s = under_lock(database, summary_now, user_id);
    if (!s) return s.error();
    OJson j = OJson::object();
    j["action"] = s->action.total;
    j["event"] = s->event.total;
    j["project"] = s->project.total;
    return j;
}

// [{"id", "title", "archived_at"}] of entity "action", "event" or "project":
// 500 from the first unless the page asks otherwise.
Result<OJson> list_archived(db::Database& database, const std::string& user_id, const std::string& entity,
                            std::optional<int64_t> limit, std::optional<int64_t> offset) {
    auto kind = business::archive::parse_entity(entity);
    if (!kind) return kind.error();
    auto items = under_lock(database, business::archive::list, user_id, *kind, limit.value_or(500), offset.value_or(0));
    if (!items) return items.error();
    OJson j = OJson::array();
    for (const auto& item : *items) {
        OJson row = OJson::object();
        row["id"] = item.id;
        row["title"] = item.title;
        row["archived_at"] = item.archived_at;
        j.push_back(std::move(row));
    }
    return j;
}

// {"unarchived": n} for entity "action", "event" or "project".
Result<OJson> bulk_unarchive(db::Database& database, const std::string& user_id, const std::string& entity) {
    auto kind = business::archive::parse_entity(entity);
    if (!kind) return kind.error();
    auto n = under_lock(database, [&](db::Connection& conn) {
        return business::archive::bulk_unarchive(conn, user_id, *kind, timeutil::now());
    });
    if (!n) return n.error();
    OJson j = OJson::object();
    j["unarchived"] = *n;
    return j;
}

using dispatch::call;

const dispatch::Registrar kRows{
    // Sweeps every user's rows now; the number archived.  The page names its
    // user, but the sweep covers them all.
    dispatch::locked(
        "archive_sweep",
        [](db::Connection& conn, const std::string& /*user_id*/) {
            return business::archive_sweep::sweep_archives(conn, timeutil::now());
        },
        "user_id"),
    call("archive_summary", archive_summary, "user_id"),
    call("archive_counts", archive_counts, "user_id"),
    call("list_archived", list_archived, "user_id", "entity", "limit", "offset"),
    call("bulk_unarchive", bulk_unarchive, "user_id", "entity"),
};
}  // namespace

}  // namespace commands::archive
