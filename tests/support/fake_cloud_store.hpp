// A stateful fake of the cloud sync service on top of FakeService: it logs
// users in, checks and refreshes tokens, stores pushed rows and serves
// them back as changes through the pull, with a revision per change.
// Enough for two local databases to sync through it.
//
// Threading: the handlers run on the server's threads; every member is
// guarded by one mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_service.hpp"

namespace testsupport {

class FakeCloudStore {
public:
    struct Change {
        std::string kind;
        std::string op;  // "INSERT", "UPDATE" or "DELETE"
        std::string row_id;
        nlohmann::json data;  // null for none
        int64_t revision = 0;
    };

    // Installs the handlers of login, refresh, manifest, push and pull.
    explicit FakeCloudStore(FakeService& service);

    // A conflict reason for a pushed row, or nullopt to accept it.
    using ConflictRule = std::function<std::optional<std::string>(const std::string& kind, const nlohmann::json& row)>;
    void set_conflict_rule(ConflictRule rule);
    // Records a change as if another device had made it.
    int64_t add_change(const std::string& kind, const std::string& op, const std::string& row_id, nlohmann::json data);

    int64_t revision() const;
    // The latest change of every row, by kind and row key.
    std::map<std::pair<std::string, std::string>, Change> rows() const;
    // Rows received through push requests, in arrival order.
    size_t pushed_rows() const;
    // Makes every access token stale, so the next probe fails.
    void expire_access_token();

    // How the answers may differ from the plain ones, as a service under
    // load or a flaky network makes them: the convergence test sets them
    // between passes.  All off by default.
    struct Quirks {
        int64_t page_rows = 0;  // at most this many rows a pull page (0: as many as asked)
        int64_t replay = 0;     // a pull answers from this many revisions before the one asked
        bool shuffled = false;  // a page's rows in another order
        int fail_pull = -1;     // the pull request of this number (0: the next) fails once with 503
        int fail_push = -1;     // the push request of this number (0: the next) fails once with 503
        int lose_push = -1;     // the push request of this number is stored, but answered with 503
        bool history = false;   // every change kept and served, not only each row's latest
        uint32_t seed = 1;      // of the shuffle
    };
    void set_quirks(const Quirks& quirks);
    // Called (outside the store's lock) before a pull request is answered,
    // with the revision it asks from.
    void on_pull(std::function<void(int64_t since)> hook);

    const std::string user_id = "acct-1";
    const std::string device_id = "dev-1";

private:
    std::string key_of(const std::string& kind, const nlohmann::json& row) const;

    mutable std::mutex mu_;
    int64_t revision_ = 0;
    int token_serial_ = 0;
    // Every login's tokens stay good (two devices log in on their own);
    // expire_access_token makes every access token stale.
    std::set<std::string> access_tokens_;
    std::set<std::string> refresh_tokens_;
    size_t pushed_rows_ = 0;
    ConflictRule conflict_rule_;
    std::map<std::pair<std::string, std::string>, Change> latest_;  // (kind, key) -> change
    std::map<int64_t, std::pair<std::string, std::string>> by_revision_;
    std::map<int64_t, Change> history_;  // every change, with Quirks::history
    Quirks quirks_;
    int pulls_ = 0, pushes_ = 0;  // requests since the quirks were set
    std::function<void(int64_t)> on_pull_;
};

}  // namespace testsupport
