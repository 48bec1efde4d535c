#include "sync/push.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <unordered_map>
#include <vector>

#include "sync/apply.hpp"
#include "sync/config.hpp"
#include "sync/conflicts.hpp"
#include "sync/sent.hpp"
#include "sync/translate.hpp"
#include "util/log.hpp"

namespace cloud_sync {

namespace {

using Json = nlohmann::json;

std::string select_sql(const translate::KindInfo& info) {
    std::string sql = translate::select_pushed_sql(info);
    if (info.changed_only) sql += " AND \"updated_at\" > ?2";
    return sql;
}

using Outgoing = std::unordered_map<std::string, std::pair<std::string, std::string>>;

// Notes the rows the service accepted (not those it reported in conflict)
// as held there, in one transaction per answer.  A failure only means those
// rows go out once more.
void remember_accepted(db::Connection& conn, const translate::KindInfo* info, const api::PushResp& resp,
                       const Outgoing& outgoing) {
    if (!info) return;
    std::set<std::string> refused;
    for (const auto& c : resp.conflicts) refused.insert(c.row_id);
    auto noted = [&]() -> Result<void> {
        auto tx = db::Transaction::begin(conn);
        if (!tx) return tx.error();
        for (const auto& id : resp.accepted) {
            auto out = outgoing.find(id);
            if (out == outgoing.end() || refused.count(id)) continue;
            TRY(sent::remember(conn, *info, out->second.first, out->second.second));
        }
        return tx->commit();
    }();
    if (!noted)
        applog::line("sync", std::string("push: sent ") + info->kind + " rows not noted: " + noted.error().to_text());
}

}  // namespace

Result<int64_t> push_all(db::Connection& conn, const std::string& base, const std::string& token,
                         const std::string& account_user_id, const std::string& device_id, SyncResult& result,
                         const std::string& now_text, const config::LinkedAccount* account) {
    auto stored = config::get(conn, "last_pushed_at");
    if (!stored) return stored.error();
    const std::string watermark = stored->value_or("");
    std::string newest = watermark;
    // Any kind whose rows could not all be read leaves the push
    // incomplete: the watermark must then stay, or the unread rows would
    // never be sent.
    bool complete = true;
    // Whether a changed row was left out because the service holds it.
    bool held_rows = false;

    std::vector<api::EntityPush> pushes;
    // Per kind pushed, the key and digest of each row sent, by the id it
    // travels under: what the service accepts is remembered as held there.
    std::vector<Outgoing> outgoing;
    for (const auto& info : translate::kinds()) {
        auto held = sent::known(conn, info);
        if (!held) {
            applog::line("sync",
                         std::string("push: known rows of ") + info.kind + " unread: " + held.error().to_text());
            held = std::unordered_map<std::string, std::string>{};
        }
        auto st = conn.prepare(select_sql(info));
        if (!st) {
            applog::line("sync", std::string("push: prepare ") + info.kind + " failed: " + st.error().to_text());
            complete = false;
            continue;
        }
        auto bound = info.changed_only ? st->bind_all({kLocalUserId, watermark}) : st->bind_all({kLocalUserId});
        if (!bound) {
            applog::line("sync", std::string("push: query ") + info.kind + " failed: " + bound.error().to_text());
            complete = false;
            continue;
        }
        api::EntityPush entity{info.kind, {}};
        Outgoing rows_out;
        for (bool first = true;; first = false) {
            auto row = st->step();
            if (!row) {
                applog::line("sync", std::string("push: ") + (first ? "query " : "read ") + info.kind +
                                         " failed: " + row.error().to_text());
                complete = false;
                break;
            }
            if (!*row) break;
            Json obj = translate::read_row(info, *st);
            auto up = obj.find("updated_at");
            if (up != obj.end() && up->is_string() && up->get_ref<const std::string&>() > newest)
                newest = up->get<std::string>();
            if (std::string_view(info.kind) == "media") {
                auto k = obj.find("kind");
                // Avatar files travel through the avatar upload, never as rows.
                if (k != obj.end() && k->is_string() && k->get_ref<const std::string&>() == "avatar") continue;
            }
            // Unchanged since it last went out or came in: the service holds it.
            std::string key = sent::row_key(info, obj);
            std::string digest = sent::row_digest(obj);
            auto was = held->find(key);
            if (!key.empty() && key != "|" && was != held->end() && was->second == digest) {
                held_rows = held_rows || info.changed_only;
                continue;
            }
            Json prepared = translate::obj_camel_to_snake(obj);
            prepared["user_id"] = account_user_id;
            translate::add_junction_id(info.kind, prepared);
            auto id = prepared.find("id");
            if (!key.empty() && key != "|" && id != prepared.end() && id->is_string())
                rows_out[id->get<std::string>()] = {std::move(key), std::move(digest)};
            entity.rows.emplace_back(std::move(prepared));
        }
        if (!entity.rows.empty()) {
            pushes.push_back(std::move(entity));
            outgoing.push_back(std::move(rows_out));
        }
    }
    // Rows this device only received are not read again at every pass:
    // the watermark passes them as it would have had they been sent.
    auto store_watermark = [&]() -> Result<void> {
        if (newest > now_text) newest = now_text;
        if (newest.empty() || newest == watermark) return success();
        if (account) return config::set_for_account(conn, *account, {{"last_pushed_at", newest}});
        return config::set(conn, "last_pushed_at", newest);
    };
    if (pushes.empty()) {
        if (complete && held_rows) TRY(store_watermark());
        return int64_t{0};
    }

    uint64_t own_conflicts = 0;
    int64_t revision = 0;
    for (size_t e = 0; e < pushes.size(); ++e) {
        auto& entity = pushes[e];
        const translate::KindInfo* info = translate::find_kind(entity.kind);
        for (size_t start = 0; start < entity.rows.size(); start += kPushChunkRows) {
            size_t end = std::min(entity.rows.size(), start + kPushChunkRows);
            std::vector<api::EntityPush> one(1);
            one[0].kind = entity.kind;
            // Each row is sent once: moved into its request, not copied.
            one[0].rows.assign(std::make_move_iterator(entity.rows.begin() + static_cast<std::ptrdiff_t>(start)),
                               std::make_move_iterator(entity.rows.begin() + static_cast<std::ptrdiff_t>(end)));
            auto resp = api::push(base, token, device_id, one);
            if (!resp) return resp.error();
            result.pushed += resp->accepted.size();
            result.conflicts += resp->conflicts.size();
            own_conflicts += resp->conflicts.size();
            revision = resp->server_revision;
            remember_accepted(conn, info, *resp, outgoing[e]);
            // An answer may name thousands of conflicts: the first ones are
            // logged, recorded and listed, the rest counted.
            const size_t listed = std::min(resp->conflicts.size(), kConflictsListed);
            for (size_t i = 0; i < listed; ++i) {
                const api::Conflict c = bounded(resp->conflicts[i]);
                applog::line("sync", "conflict " + conflict_log_text(c));
                list_conflict(result.conflict_details, c);
                (void)persist_sync_conflict(conn, SyncConflict{c.kind, c.row_id, c.reason});
            }
            if (resp->conflicts.size() > listed)
                applog::line("sync", std::to_string(resp->conflicts.size() - listed) +
                                         " more conflicts in one answer not listed");
        }
    }

    // A row dated in the future must not carry the watermark past rows
    // written between now and that date (store_watermark holds it at now).
    if (complete && own_conflicts == 0) TRY(store_watermark());
    return revision;
}

}  // namespace cloud_sync
