/*
 * Drives whole sync passes against a fake HTTP service and checks what they send, store and
 * report. Each test links a temporary database to the fake's base URL and registers an answer or a
 * handler for each method and path. It then runs sync_once, the pass lock or the PeriodicSync
 * loop, and inspects recorded requests, stored state, row counts and captured stderr. A pass here
 * goes through the manifest probe, a token refresh when the probe fails, push, then a paged pull.
 * The tests pin which state each step may store when a later step fails, and what the hooks are
 * told.
 */
#include "sync/pass.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "support/fake_service.hpp"
#include "sync/periodic.hpp"
#include "sync_fixture.hpp"

namespace {

using nlohmann::json;
using testsupport::answer;
using testsupport::FakeAnswer;
using testsupport::FakeService;
using testsupport::RecordedRequest;

// A finished pull answer with no rows, no further page and revision 0, used wherever a pass must
// end its pull without changing anything.
const char* kEmptyPull = R"({"rows":[],"has_more":false,"latest_revision":0})";

class SyncPass : public ::testing::Test {
protected:
    synctest::TempDir tmp;
    // Built from tmp.path(), so tmp must stay declared above it: members are built in declaration
    // order and destroyed in reverse, which also closes the database before the directory goes.
    synctest::SyncDb db{tmp.path()};
    FakeService svc;

    // The paths of the recorded requests in the order the fake received them, so a test can
    // compare the exact sequence of calls a pass made.
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : svc.requests()) out.push_back(r.path);
        return out;
    }
};

TEST_F(SyncPass, FailedProbeRefreshesOnce) {
    // Any failure of the probe (a status, a body that is not the record)
    // leads to exactly one refresh.
    for (auto probe : {answer(401, "expired"), answer(500, "oops"), answer(200, "not json")}) {
        svc.clear_requests();
        svc.on("POST", "/api/sync/manifest", probe);
        svc.on("POST", "/api/auth/refresh", answer(200, R"({"access_token":"new-a","refresh_token":"new-r"})"));
        // Relinking puts the tokens back to access-1 and refresh-1 each round, as the header and
        // body checks below show; without it the second round would probe with new-a.
        db.link(svc.base_url());
        auto t = cloud_sync::get_token(db.conn);
        ASSERT_TRUE(t.ok()) << t.error().to_text();
        EXPECT_EQ(*t, "new-a");
        // Exactly two requests: the probe, then one refresh; the manifest is not asked again with
        // the new token.
        EXPECT_EQ(paths(), (std::vector<std::string>{"/api/sync/manifest", "/api/auth/refresh"}));
        EXPECT_EQ(svc.requests()[0].header("authorization"), "Bearer access-1");
        EXPECT_EQ(svc.requests()[1].body, R"({"refresh_token":"refresh-1"})");
        EXPECT_EQ(db.state("access_token"), "new-a");
        EXPECT_EQ(db.state("refresh_token"), "new-r");
    }
    // Without a rotated refresh token the stored one stays.
    db.link(svc.base_url());
    // A refresh answer without refresh_token; the probe still gets the last answer registered in
    // the loop, so this pass goes through refresh too.
    svc.on("POST", "/api/auth/refresh", answer(200, R"({"access_token":"a3"})"));
    ASSERT_TRUE(cloud_sync::get_token(db.conn).ok());
    EXPECT_EQ(db.state("access_token"), "a3");
    EXPECT_EQ(db.state("refresh_token"), "refresh-1");
    // A failed refresh fails the pass with its text and stores nothing.
    db.link(svc.base_url());
    // With the refresh refused the pass stops; its error is the request name, the status with its
    // reason phrase, then the body, and the access token put back by link stays.
    svc.on("POST", "/api/auth/refresh", answer(401, "revoked"));
    auto failed = cloud_sync::sync_once(db.conn);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().to_text(), "refresh failed (401 Unauthorized): revoked");
    EXPECT_EQ(db.state("access_token"), "access-1");
}

TEST_F(SyncPass, MissingStateFailsBeforeAnyRequest) {
    // Without link the pass fails at once, naming the missing account.
    auto r = cloud_sync::sync_once(db.conn);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_text(), "not linked to a cloud account");
    db.link(svc.base_url());
    // Linked but without the refresh token the pass also fails before any request, as the empty
    // request list at the end shows.
    ASSERT_TRUE(cloud_sync::config::remove(db.conn, "refresh_token").ok());
    r = cloud_sync::sync_once(db.conn);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_text(), "no refresh_token");
    EXPECT_TRUE(svc.requests().empty());
}

TEST_F(SyncPass, PushRevisionIsStoredAfterTheWholePass) {
    db.link(svc.base_url());
    db.add_contact("c1", "n", "2024-01-01T00:00:00.000Z");
    // The manifest reports revision 3 and the push 7; only the push's revision is expected in
    // last_pushed_revision, and only once the pull of the same pass succeeds.
    svc.on("POST", "/api/sync/manifest", answer(200, R"({"schema_version":1,"server_revision":3})"));
    svc.on("POST", "/api/sync/push", answer(200, R"({"accepted":["a","b"],"conflicts":[],"server_revision":7})"));
    svc.on("POST", "/api/sync/pull", answer(500, "down"));
    auto r = cloud_sync::sync_once(db.conn);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_text(), "pull failed (500 Internal Server Error): down");
    // The push was answered but the pull failed, so no pushed revision is stored for this pass.
    EXPECT_FALSE(db.state("last_pushed_revision").has_value());

    svc.on("POST", "/api/sync/pull", answer(200, kEmptyPull));
    db.add_contact("c2", "n", "2024-01-02T00:00:00.000Z");
    r = cloud_sync::sync_once(db.conn);
    ASSERT_TRUE(r.ok()) << r.error().to_text();
    EXPECT_EQ(r->pushed, 2u);
    // Stored only now that the pull of this second pass succeeded.
    EXPECT_EQ(db.state("last_pushed_revision"), "7");
    // Converting to ordered_json keeps the fields in the order the conversion writes them, so
    // comparing the dump checks names, values and their order.
    nlohmann::ordered_json oj = *r;
    EXPECT_EQ(oj.dump(), R"({"pushed":2,"pulled":0,"conflicts":0,"conflict_details":[]})");

    // A last answer of revision 0 leaves the stored one.
    svc.on("POST", "/api/sync/push", answer(200, R"({"accepted":[],"conflicts":[],"server_revision":0})"));
    // The push now answers revision 0; after the pass the stored revision is still 7, so a zero
    // answer does not overwrite it.
    db.add_contact("c3", "n", "2024-01-03T00:00:00.000Z");
    ASSERT_TRUE(cloud_sync::sync_once(db.conn).ok());
    EXPECT_EQ(db.state("last_pushed_revision"), "7");
}

TEST_F(SyncPass, PulledRowsJoinTheTextIndexAfterThePull) {
    // Two pages of notes, the second answered only on the second pass: the
    // first pass fails after keeping the first page, whose rows are indexed
    // all the same; the second pass indexes the rest.
    db.link(svc.base_url());
    svc.on("POST", "/api/sync/manifest", answer(200, R"({"schema_version":1,"server_revision":0})"));
    svc.on("POST", "/api/sync/push", answer(200, R"({"accepted":[],"conflicts":[],"server_revision":0})"));
    // Builds one pull page of n notes from number first: note i has id n<i>, revision i + 1 and a
    // body word<i>x the text index can find, and latest_revision is first + n, so page(0, 120,
    // true) ends at 120 and the next request asks since 120.
    const auto page = [](int first, int n, bool more) {
        json rows = json::array();
        for (int i = first; i < first + n; ++i) {
            std::string id = "n" + std::to_string(i);
            rows.push_back({{"kind", "note"},
                            {"op", "INSERT"},
                            {"row_id", id},
                            {"revision", i + 1},
                            {"data",
                             {{"id", id},
                              {"title", "pulled " + id},
                              {"body", "word" + std::to_string(i) + "x"},
                              {"created_at", "c"},
                              {"updated_at", "u"}}}});
        }
        return json{{"rows", rows}, {"has_more", more}, {"latest_revision", first + n}}.dump();
    };
    bool second_ready = false;
    svc.on("POST", "/api/sync/pull", [&](const RecordedRequest& req) {
        // Only the request since 0 gets the first page; every later one fails with 500 until
        // second_ready is set, which splits the pull across two passes.
        if (json::parse(req.body)["since_revision"] == 0) return FakeAnswer{200, page(0, 120, true)};
        if (!second_ready) return FakeAnswer{500, "down"};
        return FakeAnswer{200, page(120, 30, false)};
    });
    // Counts index hits for the quoted token word<i>x in perf_search_note, so 1 means note i was
    // indexed once.
    const auto indexed = [&](int i) {
        return db.count("SELECT COUNT(*) FROM perf_search_note WHERE perf_search_note MATCH '\"word" +
                        std::to_string(i) + "x\"'");
    };
    // The first pass fails on the second page, yet the 120 notes it kept are written, nothing
    // waits in perf_search_pending, the first and last of them are found, and one search state row
    // shows deferring turned off again.
    ASSERT_FALSE(cloud_sync::sync_once(db.conn).ok());
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), 120);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM perf_search_pending"), 0);
    EXPECT_EQ(indexed(0), 1);
    EXPECT_EQ(indexed(119), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM perf_search_state WHERE deferring = 0"), 1);

    second_ready = true;
    // Resumes from the stored revision 120 and pulls only the 30 notes of the second page, which
    // are indexed too.
    auto r = cloud_sync::sync_once(db.conn);
    ASSERT_TRUE(r.ok()) << r.error().to_text();
    EXPECT_EQ(r->pulled, 30u);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM perf_search_pending"), 0);
    EXPECT_EQ(indexed(120), 1);
    EXPECT_EQ(indexed(149), 1);
}

// A pass that fails after keeping pulled pages still tells its listener
// of them: the rows are in the file, and open pages must read them again.
TEST_F(SyncPass, AFailedPassTellsOfThePagesItKept) {
    db.link(svc.base_url());
    svc.on("POST", "/api/sync/manifest", answer(200, R"({"schema_version":1,"server_revision":0})"));
    svc.on("POST", "/api/sync/push", answer(200, R"({"accepted":[],"conflicts":[],"server_revision":0})"));
    // The request since 0 gets one tag with has_more, so the pass keeps that page and then fails
    // asking since 1.
    svc.on("POST", "/api/sync/pull", [](const RecordedRequest& req) {
        if (json::parse(req.body)["since_revision"] != 0) return FakeAnswer{500, "down"};
        json tag = {{"kind", "tag"},
                    {"op", "INSERT"},
                    {"row_id", "t1"},
                    {"revision", 1},
                    {"data", {{"id", "t1"}, {"name", "友"}, {"created_at", "t"}, {"updated_at", "t"}}}};
        return FakeAnswer{200, json{{"rows", {tag}}, {"has_more", true}, {"latest_revision", 1}}.dump()};
    });
    std::vector<std::string> told;
    cloud_sync::PassHooks hooks;
    // Collects the kinds each reported pass changed; told keeps them across passes until cleared.
    hooks.passed = [&](const cloud_sync::SyncResult& pass) {
        for (const auto& k : pass.changed_kinds) told.push_back(k);
    };
    auto r = cloud_sync::sync_once(db.conn, hooks);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_text(), "pull failed (500 Internal Server Error): down");
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Tag WHERE id = 't1'"), 1);
    // The listener was called although sync_once returned an error, with the kind of the one kept
    // row.
    EXPECT_EQ(told, std::vector<std::string>{"tag"});

    // A pass that fails before keeping anything tells nothing.
    told.clear();
    // Every pull now fails at once, so the pass keeps nothing and the listener records nothing.
    svc.on("POST", "/api/sync/pull", answer(500, "down"));
    ASSERT_FALSE(cloud_sync::sync_once(db.conn, hooks).ok());
    EXPECT_TRUE(told.empty());

    // A pass that ends well is told by the pass itself, once, whoever runs
    // it (the commands tell the page through this listener alone).
    svc.on("POST", "/api/sync/pull", [](const RecordedRequest&) {
        // One note at revision 2 ends the pull, so this pass succeeds having changed notes.
        json note = {{"kind", "note"},
                     {"op", "INSERT"},
                     {"row_id", "n1"},
                     {"revision", 2},
                     {"data", {{"id", "n1"}, {"title", "a"}, {"body", ""}, {"created_at", "t"}, {"updated_at", "t"}}}};
        return FakeAnswer{200, json{{"rows", {note}}, {"has_more", false}, {"latest_revision", 2}}.dump()};
    });
    auto ended = cloud_sync::sync_once(db.conn, hooks);
    ASSERT_TRUE(ended.ok()) << ended.error().to_text();
    // told was empty before this pass, so a single note entry means one call naming that one kind.
    EXPECT_EQ(told, std::vector<std::string>{"note"});
    // One that changed nothing tells nothing.
    told.clear();
    // A page with no rows: the pass succeeds, changes no kind and the listener records nothing.
    svc.on("POST", "/api/sync/pull", answer(200, R"({"rows":[],"has_more":false,"latest_revision":2})"));
    ASSERT_TRUE(cloud_sync::sync_once(db.conn, hooks).ok());
    EXPECT_TRUE(told.empty());
}

TEST_F(SyncPass, PassesNeverOverlap) {
    db.link(svc.base_url());
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    // The manifest handler signals that the first pass has reached its probe, then blocks until
    // release is set; the shared future lets the handler wait on it without taking it.
    svc.on("POST", "/api/sync/manifest", [&](const RecordedRequest&) {
        entered.set_value();
        released.wait();
        return FakeAnswer{200, R"({"schema_version":1,"server_revision":0})"};
    });
    svc.on("POST", "/api/sync/push", answer(200, R"({"accepted":[],"conflicts":[],"server_revision":1})"));
    svc.on("POST", "/api/sync/pull", answer(200, kEmptyPull));
    // Runs the first pass on its own thread with db.conn; the main thread waits until that pass is
    // inside the manifest request and so holds the pass lock.
    auto first = std::async(std::launch::async, [&] { return cloud_sync::sync_once(db.conn).ok(); });
    entered.get_future().wait();

    // While the first pass runs, a periodic-style attempt gets nothing.
    auto other = cloud_sync::account::open_db(db.path());
    // A second connection to the same file, from which the lock is tried.
    ASSERT_TRUE(other.ok());
    // try_take succeeds as a call but yields no lock while the first pass holds it, and returns
    // without waiting.
    auto tried = cloud_sync::PassLock::try_take(*other);
    ASSERT_TRUE(tried.ok());
    EXPECT_FALSE(tried->has_value());
    // A command pass waits for it.
    auto waiting = std::async(std::launch::async, [&] { return cloud_sync::PassLock::take(*other).ok(); });
    // After 200 ms take is still blocked, so a command pass waits instead of failing or running
    // alongside.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Releasing the manifest lets the first pass finish; the waiting take then gets the lock and
    // both report success.
    release.set_value();
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(waiting.get());
}

TEST_F(SyncPass, PeriodicThreadFollowsTheLinkAndThePulls) {
    // Not linked: a few cycles, no request.
    {
        // Unlinked, the loop runs with 20 ms for both durations; the test waits for three cycles,
        // and leaving the block destroys the loop before the requests are checked.
        cloud_sync::PeriodicSync loop(db.path(), {std::chrono::milliseconds(20), std::chrono::milliseconds(20)});
        while (loop.cycles() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(svc.requests().empty());

    // Linked, with a change waiting: the pass after one that pulled comes
    // after the short pause; then the long interval holds.
    db.link(svc.base_url());
    // Captures stderr to read the per-pass log lines of the loop.
    testing::internal::CaptureStderr();
    svc.on("POST", "/api/sync/manifest", answer(200, R"({"schema_version":1,"server_revision":0})"));
    svc.on("POST", "/api/sync/push", answer(200, R"({"accepted":[],"conflicts":[],"server_revision":1})"));
    int pulls = 0;
    // The first pull brings one setting deletion, so that pass counts one pulled row; every later
    // pull is empty.
    svc.on("POST", "/api/sync/pull", [&](const RecordedRequest&) {
        ++pulls;
        if (pulls == 1)
            return FakeAnswer{
                200, json{{"rows", {{{"kind", "setting"}, {"op", "DELETE"}, {"row_id", "s"}, {"revision", 1}}}},
                          {"has_more", false},
                          {"latest_revision", 1}}
                         .dump()};
        return FakeAnswer{200, R"({"rows":[],"has_more":false,"latest_revision":1})"};
    });
    {
        // An hour first and 10 ms second: the test expects a second cycle soon after the pass that
        // pulled and no third, so the short pause follows a pass that pulled and the hour follows
        // one that did not.
        cloud_sync::PeriodicSync loop(db.path(), {std::chrono::hours(1), std::chrono::milliseconds(10)});
        // Waits up to 500 rounds of 10 ms for two cycles.
        for (int i = 0; i < 500 && loop.cycles() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Exactly two: a third would come only after the hour.
        EXPECT_EQ(loop.cycles(), 2u);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pulls, 2);
    // Both passes log their counts, the first with one pulled row and the second with none.
    EXPECT_NE(err.find("[sync] periodic: pushed=0 pulled=1 conflicts=0"), std::string::npos) << err;
    EXPECT_NE(err.find("[sync] periodic: pushed=0 pulled=0 conflicts=0"), std::string::npos) << err;
}

// The background loop tells its listener about pulled rows the local data
// refused and the kinds of the rows it changed; a pass without either
// tells nothing.
TEST_F(SyncPass, PeriodicPassTellsRefusedRowsAndChangedKinds) {
    db.link(svc.base_url());
    // The local contact mine gets the same email as the pulled contact theirs, so the local data
    // refuses theirs while the tag beside it applies.
    db.add_contact("mine", "A", "2024-01-01");
    db.exec("UPDATE Contact SET email = 'a@x.cn' WHERE id = 'mine'");
    svc.on("POST", "/api/sync/manifest", answer(200, R"({"schema_version":1,"server_revision":0})"));
    svc.on("POST", "/api/sync/push", answer(200, R"({"accepted":[],"conflicts":[],"server_revision":1})"));
    int pulls = 0;
    svc.on("POST", "/api/sync/pull", [&](const RecordedRequest&) {
        // Only the first pull brings rows; later ones are empty and change nothing.
        if (++pulls > 1) return FakeAnswer{200, R"({"rows":[],"has_more":false,"latest_revision":2})"};
        json data = {{"id", "theirs"},       {"name", "B"},       {"email", "a@x.cn"},
                     {"importance", "high"}, {"created_at", "t"}, {"updated_at", "t"}};
        json refused = {{"kind", "contact"}, {"op", "INSERT"}, {"row_id", "theirs"}, {"revision", 1}, {"data", data}};
        json tag = {{"kind", "tag"},
                    {"op", "INSERT"},
                    {"row_id", "t1"},
                    {"revision", 2},
                    {"data", {{"id", "t1"}, {"name", "友"}, {"created_at", "t"}, {"updated_at", "t"}}}};
        return FakeAnswer{200, json{{"rows", {refused, tag}}, {"has_more", false}, {"latest_revision", 2}}.dump()};
    });
    // The listener runs on the loop's thread, so told is guarded by mu and read under it after the
    // loop has stopped.
    std::mutex mu;
    std::vector<std::vector<std::string>> told;
    cloud_sync::PassHooks hooks;
    hooks.passed = [&](const cloud_sync::SyncResult& pass) {
        std::lock_guard lk(mu);
        std::vector<std::string> said;
        for (const auto& c : pass.refused_pulls) said.push_back("refused " + c.kind + "/" + c.row_id);
        for (const auto& k : pass.changed_kinds) said.push_back("changed " + k);
        told.push_back(said);
    };
    testing::internal::CaptureStderr();
    {
        // Both durations are 10 ms so two cycles pass quickly; the hooks go to every pass the loop
        // runs.
        cloud_sync::PeriodicSync loop(db.path(), {std::chrono::milliseconds(10), std::chrono::milliseconds(10)}, hooks);
        for (int i = 0; i < 500 && loop.cycles() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    testing::internal::GetCapturedStderr();
    std::lock_guard lk(mu);
    // One report only: the first pass with the refused contact and the changed tag; the empty
    // second pass told nothing.
    EXPECT_EQ(told, (std::vector<std::vector<std::string>>{{"refused contact/theirs", "changed tag"}}));
}

}  // namespace
