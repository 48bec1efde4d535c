#include "commands/archive.hpp"

#include "business/archive.hpp"
#include "business/archive_sweep.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"
#include "util/boot_log.hpp"
#include "util/log.hpp"

namespace commands::archive {

namespace {
// The figures as of now, read under the lock.
Result<business::archive::Summary> summary_now(db::Connection& conn, const std::string& user_id) {
    return business::archive::summary(conn, user_id, timeutil::now());
}
}  // namespace

Result<uint64_t> archive_sweep(db::Database& database) {
    return under_lock(
        database, [](db::Connection& conn) { return business::archive_sweep::sweep_archives(conn, timeutil::now()); });
}

Result<nlohmann::ordered_json> archive_summary(db::Database& database, const std::string& user_id) {
    auto s = under_lock(database, summary_now, user_id);
    if (!s) return s.error();
    dispatch::OJson j = dispatch::OJson::object();
    j["action_count"] = s->action.total;
    j["event_count"] = s->event.total;
    j["project_count"] = s->project.total;
    j["action_30d"] = s->action.recent;
    j["event_30d"] = s->event.recent;
    j["project_30d"] = s->project.recent;
    return j;
}

Result<nlohmann::ordered_json> archive_counts(db::Database& database, const std::string& user_id) {
    auto s = under_lock(database, summary_now, user_id);
    if (!s) return s.error();
    dispatch::OJson j = dispatch::OJson::object();
    j["action"] = s->action.total;
    j["event"] = s->event.total;
    j["project"] = s->project.total;
    return j;
}

Result<nlohmann::ordered_json> list_archived(db::Database& database, const std::string& user_id,
                                             const std::string& entity, int64_t limit, int64_t offset) {
    auto kind = business::archive::parse_entity(entity);
    if (!kind) return kind.error();
    auto items = under_lock(database, business::archive::list, user_id, *kind, limit, offset);
    if (!items) return items.error();
    dispatch::OJson j = dispatch::OJson::array();
    for (const auto& item : *items) {
        dispatch::OJson row = dispatch::OJson::object();
        row["id"] = item.id;
        row["title"] = item.title;
        row["archived_at"] = item.archived_at;
        j.push_back(std::move(row));
    }
    return j;
}

Result<nlohmann::ordered_json> bulk_unarchive(db::Database& database, const std::string& user_id,
                                              const std::string& entity) {
    auto kind = business::archive::parse_entity(entity);
    if (!kind) return kind.error();
    auto n = under_lock(database, [&](db::Connection& conn) {
        return business::archive::bulk_unarchive(conn, user_id, *kind, timeutil::now());
    });
    if (!n) return n.error();
    dispatch::OJson j = dispatch::OJson::object();
    j["unarchived"] = *n;
    return j;
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::reply;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"archive_sweep", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id;  // required by the command; the sweep covers every user
         if (!a.text("user_id", user_id)) return a.failure();
         return reply(archive_sweep(app.db()));
     }},
    {"archive_summary", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id;
         if (!a.text("user_id", user_id)) return a.failure();
         return reply(archive_summary(app.db(), user_id));
     }},
    {"archive_counts", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id;
         if (!a.text("user_id", user_id)) return a.failure();
         return reply(archive_counts(app.db(), user_id));
     }},
    {"list_archived", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, entity;
         std::optional<int64_t> limit, offset;
         if (!a.text("user_id", user_id) || !a.text("entity", entity) || !a.opt_int("limit", limit) ||
             !a.opt_int("offset", offset))
             return a.failure();
         return reply(list_archived(app.db(), user_id, entity, limit.value_or(500), offset.value_or(0)));
     }},
    {"bulk_unarchive", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id, entity;
         if (!a.text("user_id", user_id) || !a.text("entity", entity)) return a.failure();
         return reply(bulk_unarchive(app.db(), user_id, entity));
     }},
};
}  // namespace

}  // namespace commands::archive
