#include "sync/push.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "storage/sync_marks.hpp"
#include "support/fake_service.hpp"
#include "sync/account.hpp"
#include "sync/conflicts.hpp"
#include "sync/pass.hpp"
#include "sync/sent.hpp"
#include "sync_fixture.hpp"

namespace {

using nlohmann::json;
using testsupport::FakeAnswer;
using testsupport::FakeService;
using testsupport::RecordedRequest;

// A push handler that accepts every row, with a conflict for the rows the
// predicate names, and counts server revisions up.
struct PushService {
    FakeService svc;
    int64_t revision = 0;
    std::function<bool(const json& row)> conflict = [](const json&) { return false; };

    PushService() {
        svc.on("POST", "/api/sync/push", [this](const RecordedRequest& req) {
            json body = json::parse(req.body);
            json accepted = json::array(), conflicts = json::array();
            for (const auto& row : body["entities"][0]["rows"]) {
                if (conflict(row))
                    conflicts.push_back(
                        {{"kind", body["entities"][0]["kind"]}, {"row_id", row["id"]}, {"reason", "stale"}});
                else
                    accepted.push_back(row["id"]);
            }
            return FakeAnswer{
                200, json{{"accepted", accepted}, {"conflicts", conflicts}, {"server_revision", ++revision}}.dump()};
        });
    }
    std::vector<json> pushes() {
        std::vector<json> out;
        for (const auto& r : svc.requests())
            if (r.path == "/api/sync/push") out.push_back(json::parse(r.body));
        return out;
    }
};

class SyncPush : public ::testing::Test {
protected:
    synctest::TempDir tmp;
    synctest::SyncDb db{tmp.path()};
    PushService service;
    cloud_sync::SyncResult result;

    Result<int64_t> push(const std::string& now = "2099-01-01T00:00:00.000Z") {
        return cloud_sync::push_all(db.conn, service.svc.base_url(), "tok", "acct-1", "dev-1", result, now);
    }
    void add_contacts(int n, const std::string& updated_at) {
        db.exec("BEGIN");
        for (int i = 0; i < n; ++i) db.add_contact("c" + std::to_string(i), "n" + std::to_string(i), updated_at);
        db.exec("COMMIT");
    }
};

TEST_F(SyncPush, ChunksOfFiveHundredInKindOrder) {
    add_contacts(1234, "2024-05-01T00:00:00.000Z");
    auto rev = push();
    ASSERT_TRUE(rev.ok()) << rev.error().to_text();
    auto pushes = service.pushes();
    // 500 + 500 + 234 contacts; the seeded tags, which every device has,
    // travel only once changed.
    ASSERT_EQ(pushes.size(), 3u);
    std::vector<std::pair<std::string, size_t>> shape;
    for (const auto& p : pushes) {
        ASSERT_EQ(p["entities"].size(), 1u);
        EXPECT_EQ(p["device_id"], "dev-1");
        shape.emplace_back(p["entities"][0]["kind"], p["entities"][0]["rows"].size());
    }
    EXPECT_EQ(shape,
              (std::vector<std::pair<std::string, size_t>>{{"contact", 500}, {"contact", 500}, {"contact", 234}}));
    // Rows carry the account's user id; keys come out in order.
    const json& first = pushes[0]["entities"][0]["rows"][0];
    EXPECT_EQ(first["user_id"], "acct-1");
    EXPECT_EQ(service.svc.requests()[0].body.find(
                  R"({"device_id":"dev-1","entities":[{"kind":"contact","rows":[{"created_at")"),
              0u);
    EXPECT_EQ(*rev, 3);
    EXPECT_EQ(result.pushed, 1234u);
    EXPECT_EQ(db.state("last_pushed_at"), "2024-05-01T00:00:00.000Z");

    // Nothing changed since but a renamed tag: it goes alone, with the
    // every-row kinds (none here).
    db.exec("UPDATE Tag SET name = 'Friends', updated_at = '2024-05-02T00:00:00.000Z' WHERE id = 'tag-seed-friend'");
    service.svc.clear_requests();
    ASSERT_TRUE(push().ok());
    auto again = service.pushes();
    ASSERT_EQ(again.size(), 1u);
    const json& sent = again[0]["entities"][0];
    EXPECT_EQ(sent["kind"], "tag");
    ASSERT_EQ(sent["rows"].size(), 1u);
    EXPECT_EQ(sent["rows"][0]["name"], "Friends");
    EXPECT_EQ(sent["rows"][0]["updated_at"], "2024-05-02T00:00:00.000Z");
}

TEST_F(SyncPush, ConflictsAreRecordedAndHoldTheWatermark) {
    db.exec("INSERT INTO SyncState (key, value) VALUES ('last_pushed_at', '2024-01-01T00:00:00.000Z')");
    add_contacts(3, "2024-06-01T00:00:00.000Z");
    service.conflict = [](const json& row) { return row.value("id", "") == "c1"; };
    ASSERT_TRUE(push().ok());
    EXPECT_EQ(result.conflicts, 1u);
    ASSERT_EQ(result.conflict_details.size(), 1u);
    EXPECT_EQ(result.conflict_details[0].row_id, "c1");
    EXPECT_EQ(result.conflict_details[0].reason, "stale");
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncConflicts WHERE kind='contact' AND row_id='c1' AND reason='stale'"),
              1);
    EXPECT_EQ(db.state("last_pushed_at"), "2024-01-01T00:00:00.000Z");

    // The next clean pass sends the row in conflict again (the service
    // holds the two it accepted as they are) and moves the mark.
    service.conflict = [](const json&) { return false; };
    service.svc.clear_requests();
    ASSERT_TRUE(push().ok());
    ASSERT_EQ(service.pushes()[0]["entities"][0]["rows"].size(), 1u);
    EXPECT_EQ(service.pushes()[0]["entities"][0]["rows"][0].value("id", ""), "c1");
    EXPECT_EQ(db.state("last_pushed_at"), "2024-06-01T00:00:00.000Z");
}

// An answer that names 20,000 conflicts, one of them with a kind, row id
// and reason of megabytes: the pass counts them all but logs, records and
// lists only the first ones, each text cut short, and the page's event
// stays a few kilobytes.
TEST_F(SyncPush, ConflictsOfOneAnswerAreBoundedInNumberAndLength) {
    add_contacts(1, "2024-06-01T00:00:00.000Z");
    const std::string huge(4 << 20, 'x');
    service.svc.on("POST", "/api/sync/push", [&](const RecordedRequest&) {
        json conflicts = json::array({{{"kind", huge}, {"row_id", huge}, {"reason", huge}}});
        for (int i = 1; i < 20000; ++i)
            conflicts.push_back({{"kind", "contact"}, {"row_id", "r" + std::to_string(i)}, {"reason", "stale"}});
        return FakeAnswer{200,
                          json{{"accepted", json::array()}, {"conflicts", conflicts}, {"server_revision", 1}}.dump()};
    });
    testing::internal::CaptureStderr();
    ASSERT_TRUE(push().ok());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_LT(log.size(), 100'000u);

    const size_t longest = cloud_sync::kConflictTextBytes + std::string("…").size();
    EXPECT_EQ(result.conflicts, 20000u);
    ASSERT_EQ(result.conflict_details.size(), cloud_sync::kConflictsListed);
    EXPECT_EQ(result.conflict_details[0].row_id, std::string(cloud_sync::kConflictTextBytes, 'x') + "…");
    for (const auto& c : result.conflict_details)
        for (const std::string* text : {&c.kind, &c.row_id, &c.reason}) EXPECT_LE(text->size(), longest);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncConflicts"), static_cast<int64_t>(cloud_sync::kConflictsListed));
    EXPECT_EQ(db.count("SELECT MAX(MAX(length(CAST(kind AS BLOB)), length(CAST(row_id AS BLOB)), "
                       "length(CAST(reason AS BLOB)))) FROM SyncConflicts"),
              static_cast<int64_t>(longest));
    EXPECT_EQ(db.state("last_pushed_at"), std::nullopt);

    const auto payload = cloud_sync::conflicts_payload(result.conflict_details, result.conflicts);
    ASSERT_EQ(payload.size(), cloud_sync::kConflictsListed + 1);
    EXPECT_EQ(payload.back()["unlisted"], 20000 - cloud_sync::kConflictsListed);
    EXPECT_EQ(payload.back()["reason"], "另有 19900 条冲突未列出");
    EXPECT_LT(payload.dump().size(), 100'000u);
}

TEST_F(SyncPush, WatermarkNeverPassesThePushStart) {
    add_contacts(1, "2030-01-01T00:00:00.000Z");  // dated in the future
    auto first = push("2025-03-01T10:00:00.000Z");
    ASSERT_TRUE(first.ok()) << first.error().to_text();
    EXPECT_EQ(db.state("last_pushed_at"), "2025-03-01T10:00:00.000Z");
    // A row written later with an earlier clock than the future row is
    // still sent by the next pass.
    db.add_contact("late", "x", "2025-03-02T00:00:00.000Z");
    service.svc.clear_requests();
    auto second = push("2025-03-03T00:00:00.000Z");
    ASSERT_TRUE(second.ok()) << second.error().to_text();
    ASSERT_FALSE(service.pushes().empty());
    std::set<std::string> ids;
    auto pushes = service.pushes();
    for (const auto& r : pushes[0]["entities"][0]["rows"]) ids.insert(r["id"].get<std::string>());
    EXPECT_TRUE(ids.count("late"));
}

TEST_F(SyncPush, UnreadableKindKeepsTheWatermark) {
    add_contacts(2, "2024-06-01T00:00:00.000Z");
    db.exec(R"(INSERT INTO perf_sync_written (kind, row_key) VALUES ('note_entity', 'ne-1'); DROP TABLE "NoteEntity")");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(push().ok());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[sync] push: prepare note_entity failed: "), std::string::npos) << err;
    EXPECT_EQ(result.pushed, 2u);  // the other kinds still went
    EXPECT_FALSE(db.state("last_pushed_at").has_value());
}

TEST_F(SyncPush, FailedRequestStopsAndAvatarRowsStayHome) {
    add_contacts(600, "2024-06-01T00:00:00.000Z");
    int calls = 0;
    service.svc.on("POST", "/api/sync/push", [&](const RecordedRequest&) {
        return ++calls == 1 ? FakeAnswer{200, R"({"accepted":[],"conflicts":[],"server_revision":1})"}
                            : FakeAnswer{500, "boom"};
    });
    auto r = push();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_text(), "push failed (500 Internal Server Error): boom");
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(db.state("last_pushed_at").has_value());

    // Only avatar media changed: no media request at all.
    synctest::TempDir tmp2;
    synctest::SyncDb other(tmp2.path());
    other.exec(R"(DELETE FROM Tag;
        INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime, storage_key, updated_at)
        VALUES ('m1','local-default','avatar','contact','c1','image/png','k','2024-07-01T00:00:00.000Z'))");
    PushService fresh;
    cloud_sync::SyncResult res;
    auto rev = cloud_sync::push_all(other.conn, fresh.svc.base_url(), "tok", "acct-1", "dev-1", res,
                                    "2099-01-01T00:00:00.000Z");
    ASSERT_TRUE(rev.ok());
    EXPECT_EQ(*rev, 0);
    EXPECT_TRUE(fresh.svc.requests().empty());
    EXPECT_FALSE(other.state("last_pushed_at").has_value());
}

// The first step on its own: what is due, read without a service.  Every
// row the service does not hold is due, whatever its change time (a
// restored backup's, an edit made with the clock set back).
TEST_F(SyncPush, GatherReadsWhatIsDueWithoutSending) {
    db.add_contact("c-old", "Old", "2024-01-01T00:00:00.000Z");
    db.add_contact("c-new", "New", "2024-05-01T00:00:00.000Z");
    db.exec(R"(INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime, storage_key, updated_at)
        VALUES ('m1','local-default','avatar','contact','c-new','image/png','k','2024-07-01T00:00:00.000Z'))");
    const std::string watermark = "2024-03-01T00:00:00.000Z";

    cloud_sync::PushPlan plan = cloud_sync::gather_push(db.conn, watermark, "acct-1");
    EXPECT_TRUE(plan.complete);
    EXPECT_FALSE(plan.held_rows);
    // The avatar row stays home but its change time still counts.
    EXPECT_EQ(plan.newest, "2024-07-01T00:00:00.000Z");
    ASSERT_EQ(plan.kinds.size(), 1u);
    const cloud_sync::KindPush& contacts = plan.kinds[0];
    EXPECT_EQ(contacts.entity.kind, "contact");
    ASSERT_EQ(contacts.entity.rows.size(), 2u);
    std::set<std::string> ids;
    for (const auto& row : contacts.entity.rows) {
        ids.insert(row["id"].get<std::string>());
        EXPECT_EQ(row["user_id"], "acct-1");
    }
    EXPECT_EQ(ids, (std::set<std::string>{"c-old", "c-new"}));
    ASSERT_EQ(contacts.outgoing.count("c-new"), 1u);

    // Once the service holds the rows as they are, they are left out, and
    // the plan says so.
    for (const auto& [id, out] : contacts.outgoing)
        ASSERT_TRUE(cloud_sync::sent::remember(db.conn, *contacts.info, out.key, out.digest).ok());
    db.exec("UPDATE Contact SET name = name");  // written again, unchanged
    plan = cloud_sync::gather_push(db.conn, watermark, "acct-1");
    EXPECT_TRUE(plan.kinds.empty());
    EXPECT_TRUE(plan.held_rows);
    EXPECT_TRUE(plan.complete);
    // Their names are off the list: the next gather reads nothing.
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM perf_sync_written WHERE kind = 'contact'"), 0);

    // A kind that cannot be read leaves the plan incomplete.
    db.exec(R"(INSERT INTO perf_sync_written (kind, row_key) VALUES ('note_entity', 'ne-1'); DROP TABLE "NoteEntity")");
    testing::internal::CaptureStderr();
    plan = cloud_sync::gather_push(db.conn, watermark, "acct-1");
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(plan.complete);

    EXPECT_TRUE(service.svc.requests().empty());
    EXPECT_FALSE(db.state("last_pushed_at").has_value());
}

}  // namespace

namespace {

// The text-search index lives in the same file, filled by triggers from the
// pushed tables; none of it travels.
TEST_F(SyncPush, RowsTheServiceHoldsGoOutAgainOnlyOnceChanged) {
    add_contacts(2, "2024-06-01T00:00:00.000Z");
    db.exec(
        "INSERT INTO Interaction (id, user_id, contact_id, occurred_at, channel, summary, created_at) VALUES "
        "('i1', 'local-default', 'c0', '2024-06-01T00:00:00.000Z', 'meet', 'coffee', '2024-06-01T00:00:00.000Z')");
    auto sent = [&]() {
        std::map<std::string, size_t> rows;
        for (const auto& p : service.pushes())
            for (const auto& e : p["entities"]) rows[e["kind"].get<std::string>()] += e["rows"].size();
        service.svc.clear_requests();
        return rows;
    };
    ASSERT_TRUE(push().ok());
    EXPECT_EQ(sent(), (std::map<std::string, size_t>{{"contact", 2}, {"interaction", 1}}));

    // Nothing changed: an interaction (a kind without a change time) is not
    // sent on every pass, where an old copy would undo another device's edit.
    ASSERT_TRUE(push().ok());
    EXPECT_EQ(sent(), (std::map<std::string, size_t>{}));

    db.exec("UPDATE Interaction SET summary = 'coffee and cake' WHERE id = 'i1'");
    ASSERT_TRUE(push().ok());
    EXPECT_EQ(sent(), (std::map<std::string, size_t>{{"interaction", 1}}));

    // The repair that pushes everything again sends every row once more.
    ASSERT_TRUE(cloud_sync::account::repair_repush(db.conn).ok());
    ASSERT_TRUE(push().ok());
    EXPECT_EQ(sent(), (std::map<std::string, size_t>{{"contact", 2}, {"interaction", 1}}));
}

TEST_F(SyncPush, RowsTheServiceHoldsAreLeftOutWithoutARequest) {
    add_contacts(2, "2024-06-01T00:00:00.000Z");
    ASSERT_TRUE(push().ok());
    ASSERT_EQ(db.state("last_pushed_at"), "2024-06-01T00:00:00.000Z");
    // Written again as they are (as a pull of the same copies writes them).
    db.exec("UPDATE Contact SET name = name");
    service.svc.clear_requests();
    ASSERT_TRUE(push().ok());
    EXPECT_TRUE(service.pushes().empty());
    EXPECT_EQ(db.state("last_pushed_at"), "2024-06-01T00:00:00.000Z");
}

// A row goes out with the times of its fields that changed before its
// last change, whether the push reads its rows one by one or, for many,
// in one scan.
TEST_F(SyncPush, ARowCarriesTheTimesOfItsFieldsThatChangedEarlier) {
    for (int rows : {2, 300}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        db.exec("DELETE FROM Contact; DELETE FROM SyncSentRow; DELETE FROM SyncFieldTimes");
        add_contacts(rows, "2024-06-01T00:00:00.000Z");
        ASSERT_TRUE(push().ok());
        db.exec("UPDATE Contact SET company = 'Acme', updated_at = '2024-06-02T00:00:00.000Z'");
        db.exec("UPDATE Contact SET phone = '123', updated_at = '2024-06-03T00:00:00.000Z'");
        service.svc.clear_requests();
        ASSERT_TRUE(push().ok());
        size_t seen = 0;
        for (const auto& p : service.pushes())
            for (const auto& row : p["entities"][0]["rows"]) {
                ++seen;
                const json times = row.value("field_times", json::object());
                EXPECT_EQ(times.value("company", ""), "2024-06-02T00:00:00.000Z") << row.dump();
                EXPECT_EQ(times.value("name", ""), "2024-06-01T00:00:00.000Z") << row.dump();
                EXPECT_FALSE(times.contains("phone")) << row.dump();  // the row's own time
            }
        EXPECT_EQ(seen, static_cast<size_t>(rows));
    }
}

TEST_F(SyncPush, TheSearchIndexIsNeverPushed) {
    add_contacts(3, "2024-05-01T00:00:00.000Z");
    ASSERT_GT(*db.conn.query_int("SELECT COUNT(*) FROM perf_search_contact_terms"), 0);
    ASSERT_TRUE(push().ok());
    auto pushes = service.pushes();
    ASSERT_FALSE(pushes.empty());
    for (const auto& p : pushes) {
        EXPECT_EQ(p.dump().find("perf_search"), std::string::npos);
        for (const auto& e : p["entities"]) EXPECT_TRUE(e["kind"] == "contact" || e["kind"] == "tag") << e["kind"];
    }
}

// A row written while its kind's trigger was missing (a table rebuilt, a
// file from before) is named when the trigger is made again, and goes out.
TEST_F(SyncPush, ARowWrittenWhileItsTriggerWasMissingGoesOutOnceItIsMadeAgain) {
    add_contacts(2, "2024-06-01T00:00:00.000Z");
    ASSERT_TRUE(push().ok());
    service.svc.clear_requests();
    db.exec(R"(DROP TRIGGER "sync_mark_contact_UPDATE")");
    db.exec("UPDATE Contact SET name = 'renamed', updated_at = '2024-07-01T00:00:00.000Z' WHERE id = 'c0'");
    ASSERT_TRUE(sync_marks::ensure(db.conn).ok());
    ASSERT_TRUE(push().ok());
    std::set<std::string> sent;
    for (const auto& p : service.pushes())
        for (const auto& e : p["entities"])
            for (const auto& row : e["rows"]) sent.insert(row.value("id", ""));
    EXPECT_EQ(sent, (std::set<std::string>{"c0"}));
}

}  // namespace
