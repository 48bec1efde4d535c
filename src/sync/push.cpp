#include "sync/push.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/sync_field_times.hpp"
#include "sync/apply.hpp"
#include "sync/config.hpp"
#include "sync/conflicts.hpp"
#include "sync/merge.hpp"
#include "sync/sent.hpp"
#include "sync/translate.hpp"
#include "util/digest.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace cloud_sync {

namespace {

using Json = nlohmann::json;

// Avatar files travel through the avatar upload, never as rows.
bool is_avatar_row(const translate::KindInfo& info, const Json& obj) {
    if (std::string_view(info.kind) != "media") return false;
    auto k = obj.find("kind");
    return k != obj.end() && k->is_string() && k->get_ref<const std::string&>() == "avatar";
}

// One row read: raises the plan's newest mark, and joins the kind's rows
// prepared for the account, unless it is an avatar row or the service holds
// it as it is (its name then goes to `done`).
void take_row(const Json& obj, const sent::Mark& mark, const std::optional<std::string>& held, Json times,
              const std::string& account_user_id, KindPush& out, PushPlan& plan, std::vector<sent::Mark>& done) {
    const translate::KindInfo& info = *out.info;
    auto up = obj.find("updated_at");
    if (up != obj.end() && up->is_string() && up->get_ref<const std::string&>() > plan.newest)
        plan.newest = up->get<std::string>();
    if (is_avatar_row(info, obj)) {
        done.push_back(mark);
        return;
    }
    // A row of a kind with change times that carries none is no change of
    // this device's (a seeded tag every device has, a tag as pulled): it
    // stays home, where an old copy could undo another device's change.
    if (info.changed_only && (up == obj.end() || !up->is_string() || up->get_ref<const std::string&>().empty())) {
        done.push_back(mark);
        return;
    }
    // Unchanged since it last went out or came in: the service holds it.
    Json content = obj;
    content.erase("user_id");
    std::string base = jsonutil::dump(content);
    std::string digest = digest::sha256_hex(base);
    if (held && *held == digest) {
        plan.held_rows = plan.held_rows || info.changed_only;
        done.push_back(mark);
        return;
    }
    Json prepared = translate::obj_camel_to_snake(obj);
    prepared["user_id"] = account_user_id;
    // The fields' change times travel beside the row; what the service is
    // known to hold is the row alone.
    if (times.is_object() && !times.empty()) prepared[merge::kFieldTimes] = std::move(times);
    translate::add_junction_id(info.kind, prepared);
    auto id = prepared.find("id");
    if (id != prepared.end() && id->is_string())
        out.outgoing[id->get<std::string>()] = {mark.key, std::move(digest), std::move(base), mark.seq};
    out.entity.rows.emplace_back(std::move(prepared));
}

// The kinds settled by the changes their copies carry: the merged ones,
// and tags (the later change holds).
bool dated_after_base(const translate::KindInfo& info) {
    return merge::merges(info.kind) || std::string_view(info.kind) == "tag";
}

// A row changed here that its change time dates no later than the copy it
// was made from goes out dated just after that copy, here too, so that no
// device takes it for an older copy (sync/merge.hpp).  When the row was
// written again meanwhile, it goes out as read and again next time.
void redate(db::Connection& conn, const translate::KindInfo& info, Json& obj, const Json& base, PushPlan& plan) {
    if (!dated_after_base(info)) return;
    const std::string at = merge::redated(obj, base);
    if (at.empty()) return;
    const std::string was = obj.value("updated_at", std::string());
    // The table name comes from the constant kind tables only.
    auto r = conn.execute(
        std::string("UPDATE \"") + info.table + "\" SET \"updated_at\" = ?1 WHERE \"id\" = ?2 AND \"updated_at\" = ?3",
        {at, obj.value("id", std::string()), was});
    if (!r) {
        applog::line("sync", std::string("push: ") + info.kind + " not dated again: " + r.error().to_text());
        return;
    }
    if (*r == 0) return;
    obj["updated_at"] = at;
    plan.redated.insert(info.kind);
}

// A push ahead of the pull's end (push_all's `ahead`): an edit of a
// record or tag the service holds a copy of, which another device's copy
// still on its way could meet unmerged.  Left named for a later push.
bool waits_for_whole_pull(const translate::KindInfo& info, const Json& obj, const std::string& held) {
    if (!merge::merges(info.kind) && std::string_view(info.kind) != "tag") return false;
    auto deleted = obj.find("deleted_at");
    if (deleted != obj.end() && deleted->is_string() && !deleted->get_ref<const std::string&>().empty()) return false;
    return held != sent::row_digest(obj);
}

// Above this many named rows a kind's rows are read in one scan rather
// than one by one.
constexpr size_t kScanAbove = 256;

// One kind's rows due to go out; raises the plan's newest mark and notes
// in it what could not be read or was left out as held by the service.
KindPush gather_kind(db::Connection& conn, const translate::KindInfo& info, const std::string& account_user_id,
                     PushPlan& plan, bool ahead) {
    KindPush out{&info, api::EntityPush{info.kind, {}}, {}};
    auto named = sent::marks(conn, info);
    if (!named) {
        applog::line("sync", std::string("push: query ") + info.kind + " failed: " + named.error().to_text());
        plan.complete = false;
        return out;
    }
    if (named->empty()) return out;
    std::vector<sent::Mark> done;
    // Many named rows: what the service holds of the kind, and the times of
    // its fields, are read in one go.
    std::optional<std::unordered_map<std::string, std::string>> digests;
    std::optional<std::unordered_map<std::string, sync_field_times::Times>> field_times;
    if (named->size() > kScanAbove) {
        auto known = sent::known(conn, info);
        if (known) digests = std::move(*known);
        if (merge::merges(info.kind) && sync_field_times::find(info.kind)) {
            auto kept = sync_field_times::read_kind(conn, info.kind);
            if (kept) field_times = std::move(*kept);
        }
    }
    auto one = [&](Json obj, const sent::Mark& mark) {
        std::optional<std::string> held;
        if (digests) {
            if (auto it = digests->find(mark.key); it != digests->end()) held = it->second;
        } else if (auto digest = sent::known_digest(conn, info, mark.key); digest) {
            held = *digest;
        } else {
            applog::line("sync",
                         std::string("push: known rows of ") + info.kind + " unread: " + digest.error().to_text());
        }
        if (ahead && held && waits_for_whole_pull(info, obj, *held)) return;
        // Changed here: dated after the copy it was made from, if need be,
        // and sent with its fields' change times.
        Json times;
        if (dated_after_base(info) && (!held || *held != sent::row_digest(obj))) {
            Json base;
            if (held) {
                auto shared = sent::shared(conn, info, mark.key);
                if (shared && *shared) {
                    base = (*shared)->base;
                    redate(conn, info, obj, base, plan);
                }
            }
            if (field_times) {
                auto kept = field_times->find(mark.key);
                times = merge::local_times(info, obj, base, kept == field_times->end() ? nullptr : &kept->second);
            } else if (auto t = merge::local_times(conn, info, obj, base); t) {
                times = std::move(*t);
            } else {
                applog::line("sync",
                             std::string("push: field times of ") + info.kind + " unread: " + t.error().to_text());
            }
        }
        take_row(obj, mark, held, std::move(times), account_user_id, out, plan, done);
    };
    auto st = conn.prepare(translate::select_pushed_sql(info));
    if (!st) {
        applog::line("sync", std::string("push: prepare ") + info.kind + " failed: " + st.error().to_text());
        plan.complete = false;
        return out;
    }
    if (named->size() > kScanAbove) {
        std::unordered_map<std::string, const sent::Mark*> by_key;
        for (const auto& m : *named) by_key.emplace(m.key, &m);
        if (auto bound = st->bind_all({kLocalUserId}); !bound) {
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
                return out;
            }
            if (!*row) break;
            Json obj = translate::read_row(info, *st);
            auto it = by_key.find(sent::row_key(info, obj));
            if (it == by_key.end()) continue;
            const sent::Mark* mark = it->second;
            by_key.erase(it);
            one(obj, *mark);
        }
        // Named rows no longer there (deleted outright): nothing to send.
        for (const auto& [key, mark] : by_key) done.push_back(*mark);
    } else {
        for (const auto& mark : *named) {
            auto row = sent::read_local(conn, info, mark.key, kLocalUserId);
            if (!row) {
                applog::line("sync", std::string("push: read ") + info.kind + " failed: " + row.error().to_text());
                plan.complete = false;
                continue;
            }
            if (!*row) {
                done.push_back(mark);
                continue;
            }
            one(**row, mark);
        }
    }
    if (auto unmarked = sent::unmark(conn, info, done); !unmarked)
        applog::line("sync", std::string("push: held ") + info.kind + " rows not noted: " + unmarked.error().to_text());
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
        std::vector<sent::Mark> done;
        for (const auto& id : resp.accepted) {
            auto out = kind.outgoing.find(id);
            if (out == kind.outgoing.end() || refused.count(id)) continue;
            TRY(sent::remember(conn, *kind.info, out->second.key, out->second.digest, out->second.base));
            done.push_back({out->second.key, out->second.seq});
        }
        TRY(sent::unmark(conn, *kind.info, done));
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

PushPlan gather_push(db::Connection& conn, const std::string& watermark, const std::string& account_user_id,
                     bool ahead) {
    PushPlan plan;
    plan.newest = watermark;
    for (const auto& info : translate::kinds()) {
        KindPush kind = gather_kind(conn, info, account_user_id, plan, ahead);
        if (!kind.entity.rows.empty()) plan.kinds.push_back(std::move(kind));
    }
    return plan;
}

Result<int64_t> push_all(db::Connection& conn, const std::string& base, const std::string& token,
                         const std::string& account_user_id, const std::string& device_id, SyncResult& result,
                         const std::string& now_text, const config::LinkedAccount* account, bool ahead) {
    auto stored = config::get(conn, "last_pushed_at");
    if (!stored) return stored.error();
    const std::string watermark = stored->value_or("");
    // What goes out is what the service does not hold, whatever its change
    // time: a restored backup's rows, edits made with the clock set back.
    PushPlan plan = gather_push(conn, watermark, account_user_id, ahead);
    result.changed_kinds.insert(plan.redated.begin(), plan.redated.end());
    if (plan.kinds.empty()) {
        if (plan.complete && plan.held_rows) TRY(store_watermark(conn, watermark, plan.newest, now_text, account));
        return int64_t{0};
    }

    Sent sent;
    for (auto& kind : plan.kinds) TRY(send_kind(conn, base, token, device_id, kind, result, sent));

    if (plan.complete && sent.conflicts == 0) TRY(store_watermark(conn, watermark, plan.newest, now_text, account));
    return sent.revision;
}

}  // namespace cloud_sync
