/*
 * Registers handlers on a FakeService that act as a sync server: login and refresh hand out
 * serial-numbered tokens, and manifest, push and pull require a current bearer token. Push and
 * add_change store rows under a (kind, key) pair. latest_ keeps the newest change per key,
 * by_revision_ maps each such newest revision back to its key, and history_ keeps every change;
 * pull pages through one of these by revision. All state sits under mu_, and the injected faults
 * set by set_quirks count pushes and pulls from that call on.
 */
#include "support/fake_cloud_store.hpp"

#include <algorithm>
#include <random>

namespace testsupport {

using Json = nlohmann::json;

namespace {
FakeAnswer json_answer(int status, const Json& body) { return FakeAnswer{status, body.dump()}; }
}  // namespace

FakeCloudStore::FakeCloudStore(FakeService& svc) {
    // Any JSON object with an email succeeds. Each login bumps token_serial_, so the first answers
    // access-1 and refresh-1, and tokens handed out earlier stay valid.
    svc.on("POST", "/api/auth/login", [this](const RecordedRequest& req) {
        Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("email")) return FakeAnswer{400, "bad request"};
        std::lock_guard lk(mu_);
        ++token_serial_;
        std::string access = "access-" + std::to_string(token_serial_);
        std::string refresh = "refresh-" + std::to_string(token_serial_);
        access_tokens_.insert(access);
        refresh_tokens_.insert(refresh);
        return json_answer(
            200,
            {{"user_id", user_id}, {"access_token", access}, {"refresh_token", refresh}, {"device_id", device_id}});
    });
    // Only a new access token is issued; the refresh token stays accepted and can be reused.
    svc.on("POST", "/api/auth/refresh", [this](const RecordedRequest& req) {
        Json body = Json::parse(req.body, nullptr, false);
        std::lock_guard lk(mu_);
        if (!body.is_object() || !refresh_tokens_.count(body.value("refresh_token", "")))
            return FakeAnswer{401, "bad refresh token"};
        ++token_serial_;
        std::string access = "access-" + std::to_string(token_serial_);
        access_tokens_.insert(access);
        return json_answer(200, {{"access_token", access}});
    });
    auto authorized = [this](const RecordedRequest& req) {
        std::lock_guard lk(mu_);
        const std::string h = req.header("authorization");
        // rfind at position 0 is a prefix test, and substr(7) strips the "Bearer " prefix. After
        // expire_access_token every call answers 401 until a refresh.
        return h.rfind("Bearer ", 0) == 0 && access_tokens_.count(h.substr(7)) > 0;
    };
    svc.on("POST", "/api/sync/manifest", [this, authorized](const RecordedRequest& req) {
        if (!authorized(req)) return FakeAnswer{401, "expired"};
        std::lock_guard lk(mu_);
        return json_answer(200, {{"schema_version", 1}, {"server_revision", revision_}});
    });
    svc.on("POST", "/api/sync/push", [this, authorized](const RecordedRequest& req) {
        if (!authorized(req)) return FakeAnswer{401, "expired"};
        Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body["entities"].is_array()) return FakeAnswer{400, "bad push"};
        Json accepted = Json::array(), conflicts = Json::array();
        std::lock_guard lk(mu_);
        // The counter is post-incremented, so fail_push 0 fails the first push. A failed push is
        // still counted and stores nothing.
        const int push = pushes_++;
        if (push == quirks_.fail_push) return FakeAnswer{503, "busy"};
        for (const auto& entity : body["entities"]) {
            std::string kind = entity["kind"];
            for (const auto& row : entity["rows"]) {
                ++pushed_rows_;
                std::string id = row.value("id", "");
                // A row given a conflict reason is not stored and gets no revision, but it is
                // still counted in pushed_rows_.
                if (conflict_rule_) {
                    if (auto reason = conflict_rule_(kind, row)) {
                        conflicts.push_back({{"kind", kind}, {"row_id", id}, {"reason", *reason}});
                        continue;
                    }
                }
                auto key = std::make_pair(kind, key_of(kind, row));
                auto old = latest_.find(key);
                // Removing the key's older revision leaves one by_revision_ entry per key, so a
                // pull without history sends only each row's newest state.
                if (old != latest_.end()) by_revision_.erase(old->second.revision);
                Change c{kind, old == latest_.end() ? "INSERT" : "UPDATE", id, row, ++revision_};
                by_revision_[c.revision] = key;
                history_[c.revision] = c;
                latest_[key] = std::move(c);
                accepted.push_back(id);
            }
        }
        // Stored, but the answer never reaches the device.
        if (push == quirks_.lose_push) return FakeAnswer{503, "answer lost"};
        return json_answer(200, {{"accepted", accepted}, {"conflicts", conflicts}, {"server_revision", revision_}});
    });
    svc.on("POST", "/api/sync/pull", [this, authorized](const RecordedRequest& req) {
        if (!authorized(req)) return FakeAnswer{401, "expired"};
        Json body = Json::parse(req.body, nullptr, false);
        int64_t since = body.value("since_revision", int64_t{0});
        int64_t limit = body["limit"].is_number_integer() ? body["limit"].get<int64_t>() : 200;
        // The hook is copied under the lock but called outside it, so a hook that calls back into
        // this store (add_change, say) does not wait on mu_ held here. It runs even on a pull that
        // then fails.
        std::function<void(int64_t)> hook;
        {
            std::lock_guard lk(mu_);
            hook = on_pull_;
        }
        if (hook) hook(since);
        std::lock_guard lk(mu_);
        if (pulls_++ == quirks_.fail_pull) return FakeAnswer{503, "busy"};
        if (quirks_.page_rows > 0) limit = std::min(limit, quirks_.page_rows);
        // For example, since 10 with replay 3 sends revisions from 8 upward (upper_bound of 7);
        // the start never goes below 0.
        const int64_t from = std::max<int64_t>(0, since - quirks_.replay);
        Json rows = Json::array();
        int64_t latest = since;
        bool more = false;
        // add refuses once limit rows are in and marks has_more, so has_more is true only when
        // another row lay beyond the page. latest starts at since, so an empty page answers since
        // back.
        auto add = [&](const Change& c) {
            if (static_cast<int64_t>(rows.size()) == limit) {
                more = true;
                return false;
            }
            Json one = {{"kind", c.kind}, {"op", c.op}, {"row_id", c.row_id}, {"revision", c.revision}};
            if (!c.data.is_null()) one["data"] = c.data;
            rows.push_back(std::move(one));
            latest = std::max(latest, c.revision);
            return true;
        };
        if (quirks_.history) {
            for (auto it = history_.upper_bound(from); it != history_.end() && add(it->second); ++it) {}
        } else {
            for (auto it = by_revision_.upper_bound(from); it != by_revision_.end() && add(latest_.at(it->second));
                 ++it) {}
        }
        if (quirks_.shuffled) {
            // pulls_ is already incremented here, so each pull shuffles differently yet repeatably
            // for a given seed.
            std::mt19937 rng(quirks_.seed + static_cast<uint32_t>(pulls_));
            std::shuffle(rows.begin(), rows.end(), rng);
        }
        return json_answer(200, {{"rows", rows}, {"has_more", more}, {"latest_revision", latest}});
    });
}

std::string FakeCloudStore::key_of(const std::string& kind, const Json& row) const {
    // The link rows without an id of their own are named by their two keys.
    if (kind == "contact_tag") return row.value("contact_id", "") + "|" + row.value("tag_id", "");
    if (kind == "project_contact") return row.value("project_id", "") + "|" + row.value("contact_id", "");
    return row.value("id", "");
}

void FakeCloudStore::set_conflict_rule(ConflictRule rule) {
    std::lock_guard lk(mu_);
    conflict_rule_ = std::move(rule);
}

int64_t FakeCloudStore::add_change(const std::string& kind, const std::string& op, const std::string& row_id,
                                   Json data) {
    std::lock_guard lk(mu_);
    // Non-object data, such as null for a delete, keys by row_id, as does an object whose computed
    // key is empty. Null data is left out of the pulled row.
    std::string key = data.is_object() ? key_of(kind, data) : row_id;
    auto k = std::make_pair(kind, key.empty() ? row_id : key);
    auto old = latest_.find(k);
    if (old != latest_.end()) by_revision_.erase(old->second.revision);
    Change c{kind, op, row_id, std::move(data), ++revision_};
    by_revision_[c.revision] = k;
    history_[c.revision] = c;
    latest_[k] = c;
    return c.revision;
}

int64_t FakeCloudStore::revision() const {
    std::lock_guard lk(mu_);
    return revision_;
}

std::map<std::pair<std::string, std::string>, FakeCloudStore::Change> FakeCloudStore::rows() const {
    std::lock_guard lk(mu_);
    return latest_;
}

size_t FakeCloudStore::pushed_rows() const {
    std::lock_guard lk(mu_);
    return pushed_rows_;
}

// Resetting both counters makes fail_push, lose_push and fail_pull count from this call.
void FakeCloudStore::set_quirks(const Quirks& quirks) {
    std::lock_guard lk(mu_);
    quirks_ = quirks;
    pulls_ = 0;
    pushes_ = 0;
}

void FakeCloudStore::on_pull(std::function<void(int64_t since)> hook) {
    std::lock_guard lk(mu_);
    on_pull_ = std::move(hook);
}

void FakeCloudStore::expire_access_token() {
    std::lock_guard lk(mu_);
    access_tokens_.clear();
}

}  // namespace testsupport
