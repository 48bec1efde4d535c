#include "sync/pull.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/fake_service.hpp"
#include "sync/api.hpp"
#include "sync_fixture.hpp"

namespace {

using nlohmann::json;
using testsupport::FakeAnswer;
using testsupport::FakeService;
using testsupport::RecordedRequest;

json note_change(const std::string& id, int64_t revision, const std::string& title = "t") {
    return {{"kind", "note"},
            {"op", "INSERT"},
            {"row_id", id},
            {"revision", revision},
            {"data", {{"id", id}, {"title", title}, {"body", ""}, {"created_at", "c"}, {"updated_at", "u"}}}};
}

// Answers pull requests from a list of pages, one per request, recording
// the since_revision of each.
struct PagedService {
    FakeService svc;
    std::vector<FakeAnswer> pages;
    size_t next = 0;
    std::vector<int64_t> since;

    PagedService() {
        svc.on("POST", "/api/sync/pull", [this](const RecordedRequest& req) {
            json body = json::parse(req.body);
            since.push_back(body["since_revision"]);
            EXPECT_EQ(body["limit"], 200);
            if (next >= pages.size()) return FakeAnswer{500, "no more pages"};
            return pages[next++];
        });
    }
    void page(const std::vector<json>& rows, bool more, int64_t latest) {
        pages.push_back(FakeAnswer{200, json{{"rows", rows}, {"has_more", more}, {"latest_revision", latest}}.dump()});
    }
};

class SyncPull : public ::testing::Test {
protected:
    synctest::TempDir tmp;
    synctest::SyncDb db{tmp.path()};
    PagedService service;
    cloud_sync::SyncResult result;

    Result<void> pull() { return cloud_sync::pull_all(db.conn, service.svc.base_url(), "tok", result); }
};

TEST_F(SyncPull, PagesWithABadChangeInTheMiddle) {
    std::vector<json> first, second;
    for (int i = 0; i < 200; ++i) first.push_back(note_change("a" + std::to_string(i), i + 1));
    for (int i = 0; i < 200; ++i) second.push_back(note_change("b" + std::to_string(i), 201 + i));
    // A change without an id in the middle of the second page is refused
    // and skipped; the changes around it stay.
    second[100] = {{"kind", "note"},
                   {"op", "INSERT"},
                   {"row_id", "bad"},
                   {"revision", 301},
                   {"data", {{"title", "no id"}, {"created_at", "c"}, {"updated_at", "u"}}}};
    service.page(first, true, 200);
    service.page(second, true, 400);
    service.page({note_change("c0", 401), note_change("c1", 402)}, false, 402);
    testing::internal::CaptureStderr();
    auto r = pull();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << r.error().to_text();
    EXPECT_EQ(service.since, (std::vector<int64_t>{0, 200, 400}));
    EXPECT_EQ(result.pulled, 401u);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), 401);
    EXPECT_NE(err.find("[sync] apply note bad failed: no id for note"), std::string::npos) << err;
    EXPECT_EQ(db.state("last_pulled_revision"), "402");
}

TEST_F(SyncPull, PagesAreKeptInOrderAndTheFlushLevelIsGivenBack) {
    // Three pages: each page's request goes out while the page before is
    // written, yet the pages land in order and each revision is asked once.
    db.exec("PRAGMA synchronous=FULL");
    service.page({note_change("a", 1, "first"), note_change("b", 2, "first")}, true, 2);
    service.page({note_change("a", 3, "second")}, true, 3);
    service.page({note_change("a", 4, "third")}, false, 4);
    ASSERT_TRUE(pull().ok());
    EXPECT_EQ(service.since, (std::vector<int64_t>{0, 2, 3}));
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note WHERE id = 'a' AND title = 'third'"), 1);
    EXPECT_EQ(db.state("last_pulled_revision"), "4");
    EXPECT_EQ(db.count("PRAGMA synchronous"), 2);

    // A failed request for a later page keeps the pages before it.
    service.pages.clear();
    service.next = 0;
    service.since.clear();
    service.page({note_change("c", 5, "kept")}, true, 5);
    service.pages.push_back(FakeAnswer{500, "down"});
    ASSERT_FALSE(pull().ok());
    EXPECT_EQ(service.since, (std::vector<int64_t>{4, 5}));
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note WHERE id = 'c'"), 1);
    EXPECT_EQ(db.state("last_pulled_revision"), "5");
    EXPECT_EQ(db.count("PRAGMA synchronous"), 2);
}

json contact_change(const std::string& id, int64_t revision, const std::string& email) {
    return {
        {"kind", "contact"},
        {"op", "INSERT"},
        {"row_id", id},
        {"revision", revision},
        {"data",
         {{"id", id}, {"name", id}, {"email", email}, {"importance", 1}, {"created_at", "c"}, {"updated_at", "u"}}}};
}

// A pulled row the local data refuses is skipped, but recorded in the
// conflict log and reported with the pass's conflicts; a row refused for a
// fault of its own data is only logged.
TEST_F(SyncPull, RowsRefusedByTheLocalDataBecomeConflicts) {
    db.add_contact("live", "Live", "2024-01-01");
    db.add_contact("gone", "Gone", "2024-01-01");
    db.exec("UPDATE Contact SET email = 'a@x.cn' WHERE id = 'live'");
    db.exec("UPDATE Contact SET email = 'b@x.cn', deleted_at = '2024-02-01' WHERE id = 'gone'");
    service.page({contact_change("taken", 1, "a@x.cn"),   // a live contact has it
                  contact_change("reused", 2, "b@x.cn"),  // only a deleted one has it
                  {{"kind", "note"}, {"op", "INSERT"}, {"row_id", "no-id"}, {"revision", 3}, {"data", json::object()}},
                  note_change("n1", 4)},
                 false, 4);
    testing::internal::CaptureStderr();
    auto r = pull();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << r.error().to_text();
    EXPECT_EQ(result.pulled, 2u);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Contact WHERE id IN ('reused')"), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Contact WHERE id = 'taken'"), 0);
    EXPECT_EQ(db.state("last_pulled_revision"), "4");

    ASSERT_EQ(result.conflict_details.size(), 1u);
    ASSERT_EQ(result.refused_pulls.size(), 1u);
    EXPECT_EQ(result.conflicts, 1u);
    const auto& c = result.conflict_details[0];
    EXPECT_EQ(c.kind, "contact");
    EXPECT_EQ(c.row_id, "taken");
    EXPECT_EQ(c.reason.rfind("pulled change refused: UNIQUE constraint failed: ", 0), 0u) << c.reason;
    EXPECT_EQ(result.refused_pulls[0].reason, c.reason);
    EXPECT_NE(err.find("[sync] conflict kind=contact row_id=taken reason=pulled change refused: UNIQUE"),
              std::string::npos)
        << err;

    // The conflict log holds it (and nothing for the change without an id).
    auto st = db.conn.prepare("SELECT kind || '|' || row_id || '|' || reason FROM SyncConflicts");
    ASSERT_TRUE(st.ok());
    std::vector<std::string> logged;
    while (true) {
        auto row = st->step();
        ASSERT_TRUE(row.ok());
        if (!*row) break;
        logged.push_back(st->text_at(0).value_or(""));
    }
    EXPECT_EQ(logged, (std::vector<std::string>{"contact|taken|" + c.reason}));
}

TEST_F(SyncPull, FailedPageKeepsTheCommittedOnes) {
    service.page({note_change("a", 1)}, true, 1);
    service.pages.push_back(FakeAnswer{503, "later"});
    auto r = pull();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_text(), "pull failed (503 Service Unavailable): later");
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), 1);
    EXPECT_EQ(db.state("last_pulled_revision"), "1");

    // The next pass starts after the committed page.
    service.pages.push_back(
        FakeAnswer{200, json{{"rows", {note_change("b", 2)}}, {"has_more", false}, {"latest_revision", 2}}.dump()});
    ASSERT_TRUE(pull().ok());
    EXPECT_EQ(service.since.back(), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), 2);
}

TEST_F(SyncPull, RevisionThatDoesNotAdvanceStops) {
    for (int i = 0; i < 5; ++i) service.page({}, true, 0);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(pull().ok());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(service.since.size(), 1u);
    EXPECT_NE(err.find("[sync] pull: revision did not advance; stopping"), std::string::npos);
}

TEST_F(SyncPull, HeldWriteLockAbortsThePageAndLosesNothing) {
    service.page({note_change("a", 1), note_change("b", 2)}, false, 2);
    // Another connection holds the write lock; this one gives up quickly.
    auto other = cloud_sync::account::open_db(db.path());
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());
    sqlite3_busy_timeout(db.conn.handle(), 50);
    auto r = pull();
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().to_text().find("locked"), std::string::npos) << r.error().to_text();
    EXPECT_FALSE(db.conn.in_transaction());
    EXPECT_EQ(db.state("last_pulled_revision"), std::nullopt);
    ASSERT_TRUE(other->exec("ROLLBACK").ok());

    // Once the lock is gone the same page applies whole.
    service.page({note_change("a", 1), note_change("b", 2)}, false, 2);
    result = {};
    ASSERT_TRUE(pull().ok());
    EXPECT_EQ(service.since.back(), 0);
    EXPECT_EQ(result.pulled, 2u);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), 2);
}

TEST_F(SyncPull, UnansweredRequestTimesOut) {
    cloud_sync::api::set_request_timeout(std::chrono::milliseconds(300));
    service.pages.push_back(FakeAnswer{200, "{}", "application/json", 1500});
    auto r = pull();
    cloud_sync::api::set_request_timeout(std::chrono::seconds(30));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().to_text().find("timed out"), std::string::npos) << r.error().to_text();
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), 0);
    EXPECT_EQ(db.state("last_pulled_revision"), std::nullopt);
}

}  // namespace
