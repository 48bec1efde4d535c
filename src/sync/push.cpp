#include "sync/push.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sync/apply.hpp"
#include "sync/config.hpp"
#include "sync/conflicts.hpp"
#include "sync/sent.hpp"
#include "sync/translate.hpp"
#include "util/log.hpp"
#include "util/time.hpp"

namespace cloud_sync {

namespace {

using Json = nlohmann::json;

// The rows changed at or after the watermark: a row changed in the very
// millisecond the last push took as its newest is read again (the rows it
// sent then are left out by what the service is known to hold).
std::string select_sql(const translate::KindInfo& info) {
    std::string sql = translate::select_pushed_sql(info);
    if (info.changed_only) sql += " AND \"updated_at\" >= ?2";
    return sql;
}

// Avatar files travel through the avatar upload, never as rows.
bool is_avatar_row(const translate::KindInfo& info, const Json& obj) {
    if (std::string_view(info.kind) != "media") return false;
    auto k = obj.find("kind");
    return k != obj.end() && k->is_string() && k->get_ref<const std::string&>() == "avatar";
}

// One row read: raises the plan's newest mark, and joins the kind's rows
// prepared for the account, unless it is an avatar row or the service holds
// it as it is.
void take_row(const Json& obj, const std::unordered_map<std::string, std::string>& held,
              const std::string& account_user_id, KindPush& out, PushPlan& plan) {
    const translate::KindInfo& info = *out.info;
    auto up = obj.find("updated_at");
    if (up != obj.end() && up->is_string() && up->get_ref<const std::string&>() > plan.newest)
        plan.newest = up->get<std::string>();
    if (is_avatar_row(info, obj)) return;
    // Unchanged since it last went out or came in: the service holds it.
    std::string key = sent::row_key(info, obj);
    std::string digest = sent::row_digest(obj);
    auto was = held.find(key);
    if (!key.empty() && key != "|" && was != held.end() && was->second == digest) {
        plan.held_rows = plan.held_rows || info.changed_only;
        return;
    }
    Json prepared = translate::obj_camel_to_snake(obj);
    prepared["user_id"] = account_user_id;
    translate::add_junction_id(info.kind, prepared);
    auto id = prepared.find("id");
    if (!key.empty() && key != "|" && id != prepared.end() && id->is_string())
        out.outgoing[id->get<std::string>()] = {std::move(key), std::move(digest)};
    out.entity.rows.emplace_back(std::move(prepared));
}

// One kind's rows due to go out; raises the plan's newest mark and notes
// in it what could not be read or was left out as held by the service.
KindPush gather_kind(db::Connection& conn, const translate::KindInfo& info, const std::string& watermark,
                     const std::string& account_user_id, PushPlan& plan) {
    KindPush out{&info, api::EntityPush{info.kind, {}}, {}};
    auto held = sent::known(conn, info);
    if (!held) {
        applog::line("sync", std::string("push: known rows of ") + info.kind + " unread: " + held.error().to_text());
        held = std::unordered_map<std::string, std::string>{};
    }
    auto st = conn.prepare(select_sql(info));
    if (!st) {
        applog::line("sync", std::string("push: prepare ") + info.kind + " failed: " + st.error().to_text());
        plan.complete = false;
        return out;
    }
    auto bound = info.changed_only ? st->bind_all({kLocalUserId, watermark}) : st->bind_all({kLocalUserId});
    if (!bound) {
        applog::line("sync", std::string("push: query ") + info.kind + " failed: " + bound.error().to_text());
        plan.complete = false;
        return out;
    }
    for (bool first = true;; first = false) {
        auto row = st->step();
        if (!row) {
            applog::line("sync", std::string("push: ") + (first ? "query " : "read ") + info.kind +
                                     " failed: " + row.error().to_text());
            plan.complete = false;
            break;
        }
        if (!*row) break;
        take_row(translate::read_row(info, *st), *held, account_user_id, out, plan);
    }
    return out;
}

// Notes the rows the service accepted (not those it reported in conflict)
// as held there, in one transaction per answer.  A failure only means those
// rows go out once more.
void remember_accepted(db::Connection& conn, const KindPush& kind, const api::PushResp& resp) {
    std::set<std::string> refused;
    for (const auto& c : resp.conflicts) refused.insert(c.row_id);
    auto noted = [&]() -> Result<void> {
        auto tx = db::Transaction::begin(conn);
        if (!tx) return tx.error();
        for (const auto& id : resp.accepted) {
            auto out = kind.outgoing.find(id);
            if (out == kind.outgoing.end() || refused.count(id)) continue;
            TRY(sent::remember(conn, *kind.info, out->second.first, out->second.second));
        }
        return tx->commit();
    }();
    if (!noted)
        applog::line("sync",
                     std::string("push: sent ") + kind.info->kind + " rows not noted: " + noted.error().to_text());
}

// Logs, records and lists the conflicts of one answer.  An answer may name
// thousands: the first ones are logged, recorded and listed, the rest
// counted.
void record_conflicts(db::Connection& conn, const api::PushResp& resp, SyncResult& result) {
    const size_t listed = std::min(resp.conflicts.size(), kConflictsListed);
    for (size_t i = 0; i < listed; ++i) {
        const api::Conflict c = bounded(resp.conflicts[i]);
        applog::line("sync", "conflict " + conflict_log_text(c));
        list_conflict(result.conflict_details, c);
        (void)persist_sync_conflict(conn, SyncConflict{c.kind, c.row_id, c.reason});
    }
    if (resp.conflicts.size() > listed)
        applog::line("sync",
                     std::to_string(resp.conflicts.size() - listed) + " more conflicts in one answer not listed");
}

// What the requests sent so far came back with.
struct Sent {
    int64_t revision = 0;
    uint64_t conflicts = 0;
};

// Sends one kind's rows in requests of at most kPushChunkRows, in row
// order; the first failed request fails the push at once.
Result<void> send_kind(db::Connection& conn, const std::string& base, const std::string& token,
                       const std::string& device_id, KindPush& kind, SyncResult& result, Sent& sent) {
    auto& rows = kind.entity.rows;
    for (size_t start = 0; start < rows.size(); start += kPushChunkRows) {
        size_t end = std::min(rows.size(), start + kPushChunkRows);
        std::vector<api::EntityPush> one(1);
        one[0].kind = kind.entity.kind;
        // Each row is sent once: moved into its request, not copied.
        one[0].rows.assign(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(start)),
                           std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(end)));
        auto resp = api::push(base, token, device_id, one);
        if (!resp) return resp.error();
        result.pushed += resp->accepted.size();
        result.conflicts += resp->conflicts.size();
        sent.conflicts += resp->conflicts.size();
        sent.revision = resp->server_revision;
        remember_accepted(conn, kind, *resp);
        record_conflicts(conn, *resp, result);
    }
    return success();
}

// How far back a clock may be set with no edit made after it left out.
constexpr std::chrono::hours kClockSetBack{1};

// Stores the newest mark as the watermark, held at the push's start: a row
// dated in the future must not carry it past rows written between now and
// that date.
Result<void> store_watermark(db::Connection& conn, const std::string& watermark, std::string newest,
                             const std::string& now_text, const config::LinkedAccount* account) {
    if (newest > now_text) newest = now_text;
    if (newest.empty() || newest == watermark) return success();
    if (account) return config::set_for_account(conn, *account, {{"last_pushed_at", newest}});
    return config::set(conn, "last_pushed_at", newest);
}

}  // namespace

PushPlan gather_push(db::Connection& conn, const std::string& watermark, const std::string& account_user_id) {
    PushPlan plan;
    plan.newest = watermark;
    for (const auto& info : translate::kinds()) {
        KindPush kind = gather_kind(conn, info, watermark, account_user_id, plan);
        if (!kind.entity.rows.empty()) plan.kinds.push_back(std::move(kind));
    }
    return plan;
}

Result<int64_t> push_all(db::Connection& conn, const std::string& base, const std::string& token,
                         const std::string& account_user_id, const std::string& device_id, SyncResult& result,
                         const std::string& now_text, const config::LinkedAccount* account) {
    auto stored = config::get(conn, "last_pushed_at");
    if (!stored) return stored.error();
    const std::string watermark = stored->value_or("");
    // Rows are read from a while before the watermark: edits made after the
    // clock was set back are dated before it, also once the clock reads
    // later again.  The watermark is never stored later than the clock read
    // then: later than the clock now, the clock was set back further, and
    // every row is read.  What the service holds as it is stays out.
    std::string read_from;
    const auto at = watermark <= now_text ? timeutil::parse_instant(watermark) : std::nullopt;
    if (at) read_from = timeutil::format_utc(*at - kClockSetBack);

    PushPlan plan = gather_push(conn, read_from, account_user_id);
    plan.newest = std::max(plan.newest, watermark);
    if (plan.kinds.empty()) {
        // Rows this device only received are not read again at every pass:
        // the watermark passes them as it would have had they been sent.
        if (plan.complete && plan.held_rows) TRY(store_watermark(conn, watermark, plan.newest, now_text, account));
        return int64_t{0};
    }

    Sent sent;
    for (auto& kind : plan.kinds) TRY(send_kind(conn, base, token, device_id, kind, result, sent));

    if (plan.complete && sent.conflicts == 0) TRY(store_watermark(conn, watermark, plan.newest, now_text, account));
    return sent.revision;
}

}  // namespace cloud_sync
