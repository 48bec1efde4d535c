// "archive_sweep"; the archive figures ("archive_summary", "archive_counts"),
// the archived rows of one kind, newest first ("list_archived"), and the undo of
// the last 30 days' archiving ("bulk_unarchive").  Each takes the Database
// lock for its reading or writing.
#include "business/archive.hpp"
#include "business/archive_sweep.hpp"
#include "commands/dispatch.hpp"

namespace commands::archive {

namespace {
using Conn = db::Connection;

// The figures as of now.
Result<business::archive::Summary> archive_summary(Conn& conn, const std::string& user_id) {
    return business::archive::summary(conn, user_id, timeutil::now());
}

// The totals as of now.
Result<business::archive::Totals> archive_counts(Conn& conn, const std::string& user_id) {
    auto s = archive_summary(conn, user_id);
    if (!s) return s.error();
    return business::archive::Totals{.action = s->action.total, .event = s->event.total, .project = s->project.total};
}

// The archived rows of entity "action", "event" or "project": 500 from the
// first unless the page asks otherwise.
Result<std::vector<business::archive::Item>> list_archived(Conn& conn, const std::string& user_id,
                                                           const std::string& entity, std::optional<int64_t> limit,
                                                           std::optional<int64_t> offset) {
    auto kind = business::archive::parse_entity(entity);
    if (!kind) return kind.error();
    return business::archive::list(conn, user_id, *kind, limit.value_or(500), offset.value_or(0));
}

// {"unarchived": n} for entity "action", "event" or "project".
Result<dispatch::OJson> bulk_unarchive(Conn& conn, const std::string& user_id, const std::string& entity) {
    auto kind = business::archive::parse_entity(entity);
    if (!kind) return kind.error();
    auto n = business::archive::bulk_unarchive(conn, user_id, *kind, timeutil::now());
    if (!n) return n.error();
    return dispatch::OJson{{"unarchived", *n}};
}

using dispatch::locked;

const dispatch::Registrar kRows{
    // Sweeps every user's rows now; the number archived.  The page names its
    // user, but the sweep covers them all.
    locked(
        "archive_sweep",
        [](db::Connection& conn, const std::string& /*user_id*/) {
            return business::archive_sweep::sweep_archives(conn, timeutil::now());
        },
        "user_id"),
    locked("archive_summary", archive_summary, "user_id"),
    locked("archive_counts", archive_counts, "user_id"),
    locked("list_archived", list_archived, "user_id", "entity", "limit", "offset"),
    locked("bulk_unarchive", bulk_unarchive, "user_id", "entity"),
};
}  // namespace

}  // namespace commands::archive
