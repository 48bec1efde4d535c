// Account changes while a sync pass is in flight: a fake service holds its
// answer to the old account's pass until the login, logout or direct change
// of the account has started, then lets the pass go on.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "support/fake_service.hpp"
#include "support/temp_home.hpp"
#include "sync/account.hpp"
#include "sync/config.hpp"
#include "sync/pass.hpp"
#include "sync_fixture.hpp"

namespace {

using nlohmann::json;
using testsupport::answer;
using testsupport::FakeAnswer;
using testsupport::FakeService;
using testsupport::RecordedRequest;

// A handler that answers only once the test opens the gate.
class Gate {
public:
    // The handler marks the request as entered and wakes wait_entered, then blocks the service
    // thread answering it until open() or 20 seconds pass; it answers the same either way, so a
    // timeout shows up as a later assertion rather than a hang.
    FakeService::Handler hold(FakeAnswer answer) {
        return [this, answer](const RecordedRequest&) {
            std::unique_lock lk(mu_);
            entered_ = true;
            cv_.notify_all();
            cv_.wait_for(lk, std::chrono::seconds(20), [&] { return open_; });
            return answer;
        };
    }
    // True once some request has reached a held handler; false if none did within 20 seconds.
    bool wait_entered() {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, std::chrono::seconds(20), [&] { return entered_; });
    }
    void open() {
        std::lock_guard lk(mu_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    // Both flags are one-shot: once set they stay set, so every later request through this gate is
    // answered at once.
    bool entered_ = false, open_ = false;
};

// Waits (bounded) until the service has seen a request for `path`.
bool saw(const FakeService& svc, const std::string& path, std::chrono::milliseconds within) {
    // Polls the recorded requests every 5 ms; the do-while looks at least once even for a zero
    // window.
    auto until = std::chrono::steady_clock::now() + within;
    do {
        for (const auto& r : svc.requests())
            if (r.path == path) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

const char* kEmptyPush = R"({"accepted":[],"conflicts":[],"server_revision":0})";

class AccountRace : public ::testing::Test {
protected:
    testsupport::TempHome home;
    synctest::TempDir tmp;
    synctest::SyncDb db{tmp.path()};
    FakeService old_svc, new_svc;
    Gate gate;

    // Against the old service the pass must refresh its token (manifest answers 401) and is held
    // inside that refresh; the new service answers a full login followed by a pass whose pull
    // reports revision 3.
    void SetUp() override {
        // The old account's token is stale: its pass refreshes, and the
        // refresh answer is held.
        old_svc.on("POST", "/api/sync/manifest", answer(401, "expired"));
        old_svc.on("POST", "/api/auth/refresh",
                   gate.hold(FakeAnswer{200, R"({"access_token":"old-fresh","refresh_token":"old-r2"})"}));
        old_svc.on("POST", "/api/sync/push", answer(200, kEmptyPush));
        old_svc.on("POST", "/api/sync/pull", answer(200, R"({"rows":[],"has_more":false,"latest_revision":900})"));

        new_svc.on(
            "POST", "/api/auth/login",
            answer(200, R"({"user_id":"acct-2","access_token":"new-a","refresh_token":"new-r","device_id":"dev-2"})"));
        new_svc.on("POST", "/api/sync/manifest", answer(200, R"({"schema_version":1,"server_revision":3})"));
        new_svc.on("POST", "/api/sync/push", answer(200, kEmptyPush));
        new_svc.on("POST", "/api/sync/pull", answer(200, R"({"rows":[],"has_more":false,"latest_revision":3})"));
        // The database starts linked to old_svc with tokens old-a and old-r, so every pass begins
        // against the old account.
        db.link(old_svc.base_url(), "old-a", "old-r");
    }

    // The old account's pass on a connection of its own, stopped inside
    // its token refresh.
    std::future<Result<cloud_sync::SyncResult>> start_held_pass() {
        auto path = db.path();
        // The pass opens its own connection on the same file, so the test thread and other tasks
        // can open theirs while it is held; only the path is captured.
        auto pass = std::async(std::launch::async, [path] {
            auto conn = cloud_sync::account::open_db(path);
            if (!conn) return Result<cloud_sync::SyncResult>(conn.error());
            return cloud_sync::sync_once(*conn);
        });
        // Returns only once the pass sits inside the held refresh, so whatever the test starts
        // next overlaps it.
        EXPECT_TRUE(gate.wait_entered());
        return pass;
    }
};

TEST_F(AccountRace, LoginDuringAPassKeepsTheOldAccountsStateOutOfTheNewOne) {
    auto pass = start_held_pass();
    auto path = db.path();
    std::string base = new_svc.base_url();
    auto login = std::async(std::launch::async, [path, base] {
        auto conn = cloud_sync::account::open_db(path);
        if (!conn) return Result<cloud_sync::SyncResult>(conn.error());
        return cloud_sync::account::link(*conn, base, "new@example.com", "pw");
    });
    // Give the login every chance to go ahead while the old pass is held.
    (void)saw(new_svc, "/api/auth/login", std::chrono::milliseconds(300));
    gate.open();
    auto passed = pass.get();
    EXPECT_TRUE(passed.ok()) << passed.error().to_text();
    auto linked = login.get();
    ASSERT_TRUE(linked.ok()) << linked.error().to_text();

    // The new service only ever sees the new account's token.
    for (const auto& r : new_svc.requests()) {
        if (r.path != "/api/auth/login") {
            EXPECT_EQ(r.header("authorization"), "Bearer new-a") << r.path;
        }
    }
    EXPECT_EQ(db.state("server_url"), new_svc.base_url());
    EXPECT_EQ(db.state("user_id"), "acct-2");
    EXPECT_EQ(db.state("access_token"), "new-a");
    EXPECT_EQ(db.state("refresh_token"), "new-r");
    // The new account's first pass asked from the start, and its revision stays.
    std::vector<json> since;
    // One pull, asking from revision 0, and a stored revision of 3 rather than the old pull's 900
    // show the old pass wrote no revision into the new account.
    for (const auto& r : new_svc.requests())
        if (r.path == "/api/sync/pull") since.push_back(json::parse(r.body)["since_revision"]);
    EXPECT_EQ(since, std::vector<json>{json(0)});
    EXPECT_EQ(db.state("last_pulled_revision"), "3");
}

TEST_F(AccountRace, LogoutDuringAPassLeavesNoCredentialsBehind) {
    auto pass = start_held_pass();
    auto path = db.path();
    auto logout = std::async(std::launch::async, [path] {
        auto conn = cloud_sync::account::open_db(path);
        if (!conn) return Result<void>(conn.error());
        return cloud_sync::account::logout(*conn);
    });
    // A fixed pause instead of a signal: the logout may be waiting for the pass, so there is no
    // request to wait for.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gate.open();
    (void)pass.get();
    auto out = logout.get();
    ASSERT_TRUE(out.ok()) << out.error().to_text();
    // Not even the tokens from the held refresh (old-fresh, old-r2) may be written back after the
    // logout.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncState"), 0);
}

TEST_F(AccountRace, APassStoresNothingOnceItsAccountIsNoLongerLinked) {
    // A change of account that does not wait for the pass (another program
    // version, a hand edit): the pass notices it in its own write.
    struct Case {
        const char* name;
        const char* change;
    };
    const Case cases[] = {
        {"another account", "UPDATE SyncState SET value = 'acct-3' WHERE key = 'user_id'"},
        {"another server", "UPDATE SyncState SET value = 'https://elsewhere.example' WHERE key = 'server_url'"},
        {"unlinked", "DELETE FROM SyncState"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Each case links afresh, since the previous case changed or deleted SyncState.
        db.exec("DELETE FROM SyncState");
        db.link(old_svc.base_url(), "old-a", "old-r");
        Gate pull_gate;
        // A 200 manifest means no refresh, so this pass is held at its pull instead.
        old_svc.on("POST", "/api/sync/manifest", answer(200, R"({"schema_version":1,"server_revision":1})"));
        // The held pull carries one note insert at revision 7, which must not be stored.
        old_svc.on("POST", "/api/sync/pull",
                   pull_gate.hold(
                       FakeAnswer{200, json{{"rows", json::array({json{{"kind", "note"},
                                                                       {"op", "INSERT"},
                                                                       {"row_id", "n-old"},
                                                                       {"revision", 7},
                                                                       {"data",
                                                                        {{"id", "n-old"},
                                                                         {"title", "t"},
                                                                         {"body", ""},
                                                                         {"created_at", "c"},
                                                                         {"updated_at", "u"}}}}})},
                                            {"has_more", false},
                                            {"latest_revision", 7}}
                                           .dump()}));
        auto path = db.path();
        auto pass = std::async(std::launch::async, [path] {
            auto conn = cloud_sync::account::open_db(path);
            if (!conn) return Result<cloud_sync::SyncResult>(conn.error());
            return cloud_sync::sync_once(*conn);
        });
        ASSERT_TRUE(pull_gate.wait_entered());
        // The change lands while the pass is stopped at the pull, after it has read the account
        // and before it writes anything.
        db.exec(tc.change);
        std::string before = db.state("last_pulled_revision").value_or("<none>");
        pull_gate.open();
        auto r = pass.get();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().to_text(), "the cloud account changed during the sync pass");
        // Both the pulled row and the revision watermark stay as they were, so the pass's write is
        // refused whole.
        EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note WHERE id = 'n-old'"), 0);
        EXPECT_EQ(db.state("last_pulled_revision").value_or("<none>"), before);
    }
}

}  // namespace
