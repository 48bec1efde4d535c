/*
 * Drives the cloud account commands through the command dispatcher against a fake sync service.
 * Login stores the account and runs a first pass, logout clears the account state, repair empties
 * the push watermark, and on-demand passes report conflicts and announce changed kinds through the
 * event sink. The log tests check that server text cannot start lines of its own. Each test gets a
 * fresh XDG_DATA_HOME, a database opened through the normal start-up path, a two-thread pool and
 * an event sink that records what is emitted.
 */
#include "sync/account.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "commands/dispatch.hpp"
#include "commands/sync.hpp"
#include "storage/install_id.hpp"
#include "support/command_call.hpp"
#include "support/fake_service.hpp"
#include "support/temp_home.hpp"
#include "sync/config.hpp"
#include "util/app_identity.hpp"
#include "util/tasks.hpp"

namespace {

using nlohmann::json;
using testsupport::answer;
using testsupport::FakeAnswer;
using testsupport::FakeService;
using testsupport::RecordedRequest;

// Keeps every emitted event as a name and its dumped payload; the mutex is there because emit may
// run on another thread while the test reads `seen`.
struct Events : platform::EventSink {
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> seen;
    void emit(const std::string& name, const nlohmann::ordered_json& payload) override {
        std::lock_guard lk(mu);
        seen.emplace_back(name, payload.dump());
    }
};

class CloudCommands : public ::testing::Test {
protected:
    testsupport::TempHome home;
    platform::App app;
    std::shared_ptr<Events> events = std::make_shared<Events>();
    FakeService svc;

    // Default answers: a login for acct-9 with tokens tok-a/tok-r, a manifest at revision 0, a
    // push that accepts nothing and a pull that returns no rows and revision 5.
    void SetUp() override {
        auto opened = db::Database::open();
        ASSERT_TRUE(opened.ok()) << opened.error().to_text();
        app.database = *opened;
        app.pool = std::make_shared<tasks::Pool>(2);
        app.events = events;
        svc.on(
            "POST", "/api/auth/login",
            answer(200, R"({"user_id":"acct-9","access_token":"tok-a","refresh_token":"tok-r","device_id":"dev-9"})"));
        svc.on("POST", "/api/sync/manifest", answer(200, R"({"schema_version":1,"server_revision":0})"));
        svc.on("POST", "/api/sync/push", answer(200, R"({"accepted":[],"conflicts":[],"server_revision":0})"));
        svc.on("POST", "/api/sync/pull", answer(200, R"({"rows":[],"has_more":false,"latest_revision":5})"));
    }
    // Releases the fixture's hold on the pool before the members are destroyed, svc first because
    // it is declared last.
    void TearDown() override { app.pool.reset(); }

    // Waiting for the pool's command tasks makes the result, its database writes and any events
    // settled before the test looks at them.
    dispatch::Outcome call(const std::string& name, const json& args = json::object()) {
        dispatch::Outcome out = testsupport::call_command(app, name, args);
        app.pool->wait_commands();
        return out;
    }
    // The lock serialises with any pool task; the query is assumed to succeed, as the fixture's
    // database is fully migrated.
    int64_t state_rows() {
        auto locked = app.db().lock();
        return *locked.conn().query_int("SELECT COUNT(*) FROM SyncState");
    }
    std::optional<std::string> state(const char* key) {
        auto locked = app.db().lock();
        return *cloud_sync::config::get(locked.conn(), key);
    }
    json login_args(const std::string& base) {
        // The leading space and capitals in the e-mail and the quote in the password check that
        // both are sent and stored as given, with JSON escaping only.
        return {{"server_url", base}, {"email", " Me@Example.com"}, {"password", "s3cr\"et"}};
    }
};

TEST_F(CloudCommands, LoginSendsTheExactRequestAndStoresTheAccount) {
    {
        auto locked = app.db().lock();
        // A watermark set beforehand shows that a login leaves last_pushed_at alone.
        ASSERT_TRUE(cloud_sync::config::set(locked.conn(), "last_pushed_at", "2024-01-01").ok());
    }
    // The trailing "//" is absent from both the reported and the stored server_url, so slashes at
    // the end of the base are dropped.
    auto out = call("cloud_login", login_args(svc.base_url() + "//"));
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value.dump(),
              R"({"linked":true,"server_url":")" + svc.base_url() +
                  R"(","user_email":" Me@Example.com","last_pulled_revision":5,"last_pushed_revision":0})");

    auto reqs = svc.requests();
    ASSERT_GE(reqs.size(), 1u);
    const auto& login = reqs[0];
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.path, "/api/auth/login");
    EXPECT_EQ(login.header("content-type"), "application/json");
    EXPECT_EQ(login.header("user-agent"), "tandrel-desktop/0.1.8");
    // The login itself is unauthenticated; only the requests after it carry the new token.
    EXPECT_FALSE(login.has_header("authorization"));
    // The body holds the e-mail and password as given plus a device block whose install id is the
    // one stored on this machine.
    EXPECT_EQ(login.body, R"({"email":" Me@Example.com","password":"s3cr\"et","device":{"name":"Tandrel Desktop",)"
                          R"("os":"linux","app_version":")" +
                              std::string(app_config::kVersion) + R"(","install_id":")" + install_id::get_or_create() +
                              R"("}})");
    // Then the first pass with the new token.
    EXPECT_EQ(reqs[1].path, "/api/sync/manifest");
    EXPECT_EQ(reqs[1].header("authorization"), "Bearer tok-a");

    EXPECT_EQ(state("server_url"), svc.base_url());
    EXPECT_EQ(state("access_token"), "tok-a");
    EXPECT_EQ(state("refresh_token"), "tok-r");
    EXPECT_EQ(state("device_id"), "dev-9");
    EXPECT_EQ(state("user_id"), "acct-9");
    EXPECT_EQ(state("user_email"), " Me@Example.com");
    EXPECT_EQ(state("last_pulled_revision"), "5");
    EXPECT_EQ(state("last_pushed_at"), "2024-01-01");  // a relink keeps the watermark
    // The first pass pulled no rows and had no conflicts, so it sends no event.
    EXPECT_TRUE(events->seen.empty());
}

// Each failure must leave SyncState empty; the third case is valid JSON followed by trailing "{}",
// which must fail decoding too.
TEST_F(CloudCommands, RefusedOrMalformedLoginLeavesNoState) {
    struct Case {
        FakeService::Handler handler;
        std::string base_suffix;
        std::string error;
    } cases[] = {
        {answer(401, "nope"), "", "login failed (401 Unauthorized): nope"},
        {answer(200, R"({"user_id":"u","access_token":"a","refresh_token":"r"})"), "",
         "error decoding response body: missing field `device_id`"},
        {answer(200, R"({"user_id":"u","access_token":"a","refresh_token":"r","device_id":"d"}{})"), "",
         "error decoding response body"},
    };
    for (const auto& c : cases) {
        svc.on("POST", "/api/auth/login", c.handler);
        auto out = call("cloud_login", login_args(svc.base_url()));
        ASSERT_FALSE(out.ok);
        // rfind at position 0 checks a prefix, so the details after it may vary.
        EXPECT_EQ(out.error.rfind(c.error, 0), 0u) << out.error;
        EXPECT_EQ(state_rows(), 0);
    }
    // Credentials never travel over plain http to another host.
    svc.clear_requests();
    // No local address: plain http is refused for a remote host.
    auto out = call("cloud_login", login_args("http://sync.example.com"));
    ASSERT_FALSE(out.ok);
    EXPECT_NE(out.error.find("refusing to send credentials over plain http"), std::string::npos) << out.error;
    EXPECT_EQ(state_rows(), 0);
    // A missing argument fails before any work.
    out = call("cloud_login", {{"server_url", svc.base_url()}, {"email", "e"}});
    ASSERT_FALSE(out.ok);
    EXPECT_TRUE(svc.requests().empty());
}

TEST_F(CloudCommands, LoginReportsConflictsAndAFailedFirstPassKeepsTheLink) {
    {
        auto locked = app.db().lock();
        ASSERT_TRUE(locked.conn()
                        .exec("INSERT INTO Contact (id, user_id, name, importance, created_at, updated_at) "
                              "VALUES ('c1','local-default','A',1,'t','t')")
                        .ok());
    }
    // The contact chunk comes back with two conflicts, the tag chunk with none.
    svc.on("POST", "/api/sync/push", [](const RecordedRequest& req) {
        if (json::parse(req.body)["entities"][0]["kind"] != "contact")
            return FakeAnswer{200, R"({"accepted":[],"conflicts":[],"server_revision":3})"};
        return FakeAnswer{200, R"({"accepted":[],"conflicts":[{"kind":"contact","row_id":"c1","reason":"r1"},)"
                               R"({"kind":"tag","row_id":"t","reason":"r2"}],"server_revision":2})"};
    });
    testing::internal::CaptureStderr();
    auto out = call("cloud_login", login_args(svc.base_url()));
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(out.ok) << out.error;
    // The summary and one line per conflict appear together, in the order the service gave them.
    EXPECT_NE(err.find("[sync] initial sync done: pushed=0 pulled=0 conflicts=2\n"
                       "[sync] conflict kind=contact row_id=c1 reason=r1\n"
                       "[sync] conflict kind=tag row_id=t reason=r2\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("tok-"), std::string::npos);  // no token in the log
    EXPECT_EQ(err.find("s3cr"), std::string::npos);
    // Both conflicts, including the tag one from the contact chunk, arrive in a single event; the
    // payload lists each object's keys sorted.
    ASSERT_EQ(events->seen.size(), 1u);
    EXPECT_EQ(events->seen[0].first, "tandrel:sync-conflicts");
    EXPECT_EQ(events->seen[0].second, R"([{"kind":"contact","reason":"r1","row_id":"c1"},)"
                                      R"({"kind":"tag","reason":"r2","row_id":"t"}])");

    // A second login whose first pass fails reports the pull error, yet the account stays linked.
    svc.on("POST", "/api/sync/pull", answer(502, "gateway"));
    out = call("cloud_login", login_args(svc.base_url()));
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(out.error, "pull failed (502 Bad Gateway): gateway");
    auto status = call("cloud_status");
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(status.value["linked"], true);
}

// A pulled contact whose e-mail a live local contact has is announced with
// the conflict event after an on-demand pass, as after a login.
TEST_F(CloudCommands, RefusedPulledRowsAreAnnounced) {
    // The login's pass pulled nothing, so no event is pending before the check below.
    ASSERT_TRUE(call("cloud_login", login_args(svc.base_url())).ok);
    ASSERT_TRUE(events->seen.empty());
    {
        auto locked = app.db().lock();
        ASSERT_TRUE(locked.conn()
                        .exec("INSERT INTO Contact (id, user_id, name, email, importance, created_at, updated_at) "
                              "VALUES ('mine','local-default','A','a@x.cn',1,'t','t')")
                        .ok());
    }
    // The pulled contact shares its e-mail with the live local one, so inserting it breaks a
    // UNIQUE constraint.
    svc.on("POST", "/api/sync/pull",
           answer(200, json{{"rows",
                             {{{"kind", "contact"},
                               {"op", "INSERT"},
                               {"row_id", "theirs"},
                               {"revision", 6},
                               {"data",
                                {{"id", "theirs"},
                                 {"name", "B"},
                                 {"email", "a@x.cn"},
                                 {"importance", "high"},
                                 {"created_at", "t"},
                                 {"updated_at", "t"}}}}}},
                            {"has_more", false},
                            {"latest_revision", 6}}
                           .dump()));
    testing::internal::CaptureStderr();
    auto out = call("cloud_sync_now");
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value["conflicts"], 1);
    ASSERT_EQ(out.value["conflict_details"].size(), 1u);
    EXPECT_EQ(out.value["conflict_details"][0]["row_id"], "theirs");
    ASSERT_EQ(events->seen.size(), 1u);
    EXPECT_EQ(events->seen[0].first, "tandrel:sync-conflicts");
    auto payload = json::parse(events->seen[0].second);
    ASSERT_EQ(payload.size(), 1u);
    EXPECT_EQ(payload[0]["kind"], "contact");
    EXPECT_EQ(payload[0]["row_id"], "theirs");
    // The refusal is reported as a conflict whose reason starts with the database error, is kept
    // in SyncConflicts, and the row is not inserted.
    EXPECT_EQ(payload[0]["reason"].get<std::string>().rfind("pulled change refused: UNIQUE constraint failed", 0), 0u);
    auto locked = app.db().lock();
    EXPECT_EQ(*locked.conn().query_int("SELECT COUNT(*) FROM SyncConflicts WHERE row_id = 'theirs'"), 1);
    EXPECT_EQ(*locked.conn().query_int("SELECT COUNT(*) FROM Contact WHERE id = 'theirs'"), 0);
}

// A login or an on-demand pass that changed rows ends with one event
// naming the kinds it changed; a pass that changed nothing sends none.
TEST_F(CloudCommands, APassThatChangedRowsNamesTheirKinds) {
    // One page of pulled rows ending at revision `latest`, with no further pages.
    auto page = [](const std::vector<json>& rows, int64_t latest) {
        return answer(200, json{{"rows", rows}, {"has_more", false}, {"latest_revision", latest}}.dump());
    };
    // Fills in the id and the two timestamps every pulled row needs, so each call only gives the
    // kind's own fields.
    auto row = [](const char* kind, const char* id, int64_t revision, json data) {
        data["id"] = id;
        data["created_at"] = "t";
        data["updated_at"] = "t";
        return json{{"kind", kind}, {"op", "INSERT"}, {"row_id", id}, {"revision", revision}, {"data", data}};
    };
    json contact = row("contact", "c1", 1, {{"name", "老王"}, {"importance", "medium"}});
    json tag = row("tag", "t1", 2, {{"name", "同学"}});
    json note = row("note", "n1", 3, {{"title", "记"}, {"body", ""}});
    struct Case {
        const char* what;
        const char* command;
        std::vector<json> rows;
        int64_t latest;
        std::vector<std::string> changed;  // the payloads of the change events, in order
    } cases[] = {
        {"a login that pulled a contact and a tag",
         "cloud_login",
         {contact, tag},
         2,
         {R"({"kinds":["contact","tag"]})"}},
        {"a pass that pulled nothing", "cloud_sync_now", {}, 2, {}},
        {"a pass that pulled a note", "cloud_sync_now", {note}, 3, {R"({"kinds":["note"]})"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The second case keeps revision 2, so it pulls nothing new; the third moves on to 3 with
        // one note.
        svc.on("POST", "/api/sync/pull", page(c.rows, c.latest));
        {
            // Cleared under the lock, since a task from the previous case may still be emitting.
            std::lock_guard lk(events->mu);
            events->seen.clear();
        }
        testing::internal::CaptureStderr();
        // Only the login takes arguments; the pass command is called bare.
        auto out =
            std::string(c.command) == "cloud_login" ? call(c.command, login_args(svc.base_url())) : call(c.command);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(out.ok) << out.error;
        std::vector<std::string> changed;
        // The lock stays held while reading, so no late emit changes `seen` mid-loop.
        std::lock_guard lk(events->mu);
        for (const auto& [name, payload] : events->seen)
            if (name == "tandrel:sync-changed") changed.push_back(payload);
        EXPECT_EQ(changed, c.changed);
    }
}

TEST_F(CloudCommands, LogoutRepairAndSyncNow) {
    // Before any login the pass refuses at once.
    auto out = call("cloud_sync_now");
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(out.error, "not linked to a cloud account");

    ASSERT_TRUE(call("cloud_login", login_args(svc.base_url())).ok);
    {
        auto locked = app.db().lock();
        // Two contacts with different updated_at values, plus two extra SyncState keys that the
        // logout below must also remove.
        ASSERT_TRUE(
            locked.conn()
                .exec("INSERT INTO Contact (id, user_id, name, importance, created_at, updated_at) VALUES "
                      "('c1','local-default','A',1,'t','2024-01-01'), ('c2','local-default','B',1,'t','2024-01-02');"
                      "INSERT INTO SyncState (key, value) VALUES ('recent_files', '[]'), ('service_key', 'k')")
                .ok());
    }
    // Accepts every row id in the first chunk at server revision 9.
    svc.on("POST", "/api/sync/push", [](const RecordedRequest& req) {
        json body = json::parse(req.body);
        json ids = json::array();
        for (const auto& r : body["entities"][0]["rows"]) ids.push_back(r["id"]);
        return FakeAnswer{200, json{{"accepted", ids}, {"conflicts", json::array()}, {"server_revision", 9}}.dump()};
    });
    out = call("cloud_sync_now");
    ASSERT_TRUE(out.ok) << out.error;
    // The two contacts; the seeded tags, the same on every device, travel only once changed.
    EXPECT_EQ(out.value.dump(), R"({"pushed":2,"pulled":0,"conflicts":0,"conflict_details":[]})");
    // The watermark becomes the newest updated_at among pushed rows: c2's 2024-01-02.
    EXPECT_EQ(state("last_pushed_at"), "2024-01-02");

    // Repair: the watermark is emptied, and the next pass sends every
    // changed-kind row again.
    out = call("cloud_sync_repair_repush");
    ASSERT_TRUE(out.ok);
    EXPECT_TRUE(out.value.is_null());
    EXPECT_EQ(state("last_pushed_at"), "");
    out = call("cloud_sync_now");
    ASSERT_TRUE(out.ok);
    // With the watermark empty, both contacts go out again.
    EXPECT_EQ(out.value["pushed"], 2);

    out = call("cloud_logout");
    ASSERT_TRUE(out.ok);
    // Zero rows means the extra keys seeded above went too, not only the account's own keys.
    EXPECT_EQ(state_rows(), 0);
    auto status = call("cloud_status");
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(
        status.value.dump(),
        R"({"linked":false,"server_url":null,"user_email":null,"last_pulled_revision":0,"last_pushed_revision":0})");
}

// A bare in-memory connection, not opened through start-up, must still give the unlinked defaults
// instead of an error.
TEST(CloudStatus, FoldsFailuresIntoDefaults) {
    auto mem = db::Connection::open_memory();
    ASSERT_TRUE(mem.ok());
    nlohmann::ordered_json j = cloud_sync::account::cloud_status_inner(*mem);
    EXPECT_EQ(
        j.dump(),
        R"({"linked":false,"server_url":null,"user_email":null,"last_pulled_revision":0,"last_pushed_revision":0})");
}

// The conflict's row_id and reason contain newlines followed by text shaped like the program's own
// log lines.
TEST_F(CloudCommands, ServerTextsInTheLogCannotForgeLines) {
    svc.on("POST", "/api/sync/push",
           answer(200, R"({"accepted":[],"conflicts":[{"kind":"contact","row_id":"c1\n[sync] x",)"
                       R"("reason":"stale\n[sync] periodic: pushed=999"}],"server_revision":2})"));
    {
        auto locked = app.db().lock();
        ASSERT_TRUE(locked.conn()
                        .exec("INSERT INTO Contact (id, user_id, name, importance, created_at, updated_at) "
                              "VALUES ('c1','local-default','A',1,'t','t')")
                        .ok());
    }
    testing::internal::CaptureStderr();
    auto out = call("cloud_login", login_args(svc.base_url()));
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(out.ok) << out.error;
    // The newlines are written as a literal backslash and n, so the whole conflict stays on one
    // line.
    EXPECT_NE(
        err.find("[sync] conflict kind=contact row_id=c1\\n[sync] x reason=stale\\n[sync] periodic: pushed=999\n"),
        std::string::npos)
        << err;
    // Every line the program wrote starts with its own tag.
    size_t start = 0;
    // Splits the captured text at each newline; an unterminated last piece is checked too, and
    // empty lines are skipped.
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        std::string line = err.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) {
            EXPECT_EQ(line.rfind("[", 0), 0u) << line;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

}  // namespace
