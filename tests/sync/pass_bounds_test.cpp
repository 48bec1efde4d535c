// A service that never ends its changes (every page says there is more,
// at a revision above the last): a pass pulls at most its pages, rows and
// time and the next pass goes on; pulls that never end stop, said in words;
// and a logout while such a pass runs answers at once and stops the pass.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "support/fake_service.hpp"
#include "sync/account.hpp"
#include "sync/config.hpp"
#include "sync/pass.hpp"
#include "sync/pull.hpp"
#include "sync_fixture.hpp"
#include "util/time.hpp"

namespace {

using nlohmann::json;
using testsupport::FakeAnswer;
using testsupport::FakeService;
using testsupport::RecordedRequest;

// Answers every pull with `rows` new notes after the revision asked for,
// and more to come (or, with `ends`, nothing more: the pull ends, and the
// next pass brings new ones again); each note's body `body_bytes` long,
// each answer after `delay_ms`.
struct EndlessService {
    int rows = 1;
    int delay_ms = 0;
    bool ends = false;
    size_t body_bytes = 0;
    std::mutex mu;
    std::vector<int64_t> since;
    // Last, so it is stopped first: a request still being answered never
    // outlives what it reads.
    FakeService svc;

    EndlessService() {
        svc.on("POST", "/api/sync/pull", [this](const RecordedRequest& req) {
            const int64_t from = json::parse(req.body)["since_revision"];
            json page = json::array();
            for (int i = 1; i <= rows; ++i) {
                const std::string id = "n-" + std::to_string(from + i);
                page.push_back({{"kind", "note"},
                                {"op", "INSERT"},
                                {"row_id", id},
                                {"revision", from + i},
                                {"data",
                                 {{"id", id},
                                  {"title", "无尽"},
                                  {"body", std::string(body_bytes, 'x')},
                                  {"created_at", "2026-01-01T00:00:00.000Z"},
                                  {"updated_at", "2026-01-01T00:00:00.000Z"}}}});
            }
            {
                std::lock_guard lk(mu);
                since.push_back(from);
            }
            return FakeAnswer{200, json{{"rows", page}, {"has_more", !ends}, {"latest_revision", from + rows}}.dump(),
                              "application/json", delay_ms};
        });
        svc.on("POST", "/api/sync/manifest", [](const RecordedRequest&) {
            return FakeAnswer{200, R"({"schema_version":1,"server_revision":1})"};
        });
        svc.on("POST", "/api/sync/push", [](const RecordedRequest&) {
            return FakeAnswer{200, R"({"accepted":[],"conflicts":[],"server_revision":0})"};
        });
    }
    size_t requests() {
        std::lock_guard lk(mu);
        return since.size();
    }
};

class PassBounds : public ::testing::Test {
protected:
    synctest::TempDir tmp;
    synctest::SyncDb db{tmp.path()};
    EndlessService service;
    cloud_sync::SyncResult result;

    Result<void> pull(const cloud_sync::PullBounds& bounds = {}) {
        return cloud_sync::pull_all(db.conn, service.svc.base_url(), "tok", result, {}, nullptr, bounds);
    }
};

// Each bound ends the pull on its own; the pages pulled are kept and the
// next pull goes on from the revision they stored.
TEST_F(PassBounds, APullEndsAtEachOfItsBoundsAndTheNextGoesOn) {
    struct Case {
        const char* name;
        int rows_a_page;
        int delay_ms;
        cloud_sync::PullBounds bounds;
        size_t pages;  // at most, for the bound of time
    };
    auto bounds = [](int pages, uint64_t rows, int ms) {
        cloud_sync::PullBounds b;
        b.pages = pages;
        b.rows = rows;
        b.time = std::chrono::milliseconds(ms);
        return b;
    };
    const Case cases[] = {
        {"the default bounds", 1, 0, cloud_sync::PullBounds{}, 50},
        {"pages", 3, 0, bounds(4, 100000, 600000), 4},
        {"rows", 30, 0, bounds(1000, 100, 600000), 4},
        {"time", 1, 150, bounds(1000, 100000, 400), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db.exec("DELETE FROM Note");
        db.exec("DELETE FROM SyncState");
        db.link(service.svc.base_url());
        service.rows = c.rows_a_page;
        service.delay_ms = c.delay_ms;
        service.since.clear();
        result = {};
        auto r = pull(c.bounds);
        ASSERT_TRUE(r.ok()) << r.error().to_text();
        const size_t pages = service.requests();
        if (std::string(c.name) == "time")
            EXPECT_TRUE(pages >= 1 && pages <= c.pages) << pages;
        else
            EXPECT_EQ(pages, c.pages);
        const int64_t kept = static_cast<int64_t>(pages) * c.rows_a_page;
        EXPECT_EQ(db.state("last_pulled_revision"), std::to_string(kept));
        EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), kept);
        EXPECT_EQ(result.pulled, static_cast<uint64_t>(kept));
        // The next pull asks from where this one stopped.
        service.delay_ms = 0;
        ASSERT_TRUE(pull(bounds(1, 100000, 600000)).ok());
        EXPECT_EQ(service.since.back(), kept);
    }
}

// Pulls that each end at a bound, one after the other, stop once they
// brought more rows than a service that ends could: every pass then says
// why in words and asks for nothing, until the account is linked again.
// A pull the service ends starts the count again.
TEST_F(PassBounds, APullThatNeverEndsStopsAndSaysSo) {
    db.link(service.svc.base_url());
    service.rows = 10;
    cloud_sync::PullBounds b;
    b.pages = 5;
    b.unended_rows = 120;
    ASSERT_TRUE(pull(b).ok());  // 50 rows
    ASSERT_TRUE(pull(b).ok());  // 100
    auto third = pull(b);       // 150: past the bound
    ASSERT_FALSE(third.ok());
    EXPECT_EQ(third.error().to_text(), cloud_sync::kEndlessPullText);
    const size_t asked = service.requests();
    const int64_t notes = db.count("SELECT COUNT(*) FROM Note");
    auto fourth = pull(b);
    ASSERT_FALSE(fourth.ok());
    EXPECT_EQ(fourth.error().to_text(), cloud_sync::kEndlessPullText);
    EXPECT_EQ(service.requests(), asked);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), notes);

    // Linked again (as a login stores it), the pull goes on; a service that
    // ends its changes starts the count again.
    db.exec("DELETE FROM SyncState");
    db.link(service.svc.base_url());
    ASSERT_TRUE(cloud_sync::config::set(db.conn, "pull_unended_rows", "0").ok());
    ASSERT_TRUE(pull(b).ok());
    ASSERT_TRUE(pull(b).ok());
    FakeService ending;
    ending.on("POST", "/api/sync/pull", [](const RecordedRequest&) {
        return FakeAnswer{200, R"({"rows":[],"has_more":false,"latest_revision":100})"};
    });
    ASSERT_TRUE(cloud_sync::pull_all(db.conn, ending.base_url(), "tok", result, {}, nullptr, b).ok());
    ASSERT_TRUE(pull(b).ok());
    ASSERT_TRUE(pull(b).ok());
}

// A service that ends every pass just under the bounds, each time with
// fresh rows: the pulls stop once they grew the data file past the period's
// bound, said in words, and later passes ask for nothing and write nothing
// until the account is linked again.  Growth in an earlier period does not
// count.
TEST_F(PassBounds, PassesThatEndButBringFreshRowsEachTimeStopAtTheGrowthBound) {
    db.link(service.svc.base_url());
    service.rows = 20;
    service.ends = true;
    service.body_bytes = 20000;
    cloud_sync::PullBounds b;
    b.growth_bytes = 2u << 20;
    const auto file_bytes = [&] {
        return db.count("SELECT page_count * page_size FROM pragma_page_count, pragma_page_size");
    };
    const int64_t at_start = file_bytes();
    int ended = 0;
    Result<void> r = success();
    while (ended < 100 && (r = pull(b)).ok()) ++ended;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_text(), cloud_sync::kGrowthText);
    // Every pass but the last ended as the service said; the last page took
    // the growth past the bound, and no further than one page's rows.
    EXPECT_GE(ended, 2);
    const int64_t grown = file_bytes() - at_start;
    EXPECT_GT(grown, static_cast<int64_t>(b.growth_bytes));
    EXPECT_LT(grown, static_cast<int64_t>(b.growth_bytes + (1u << 20))) << grown;
    const size_t asked = service.requests();
    const int64_t notes = db.count("SELECT COUNT(*) FROM Note");
    for (int i = 0; i < 3; ++i) {
        auto again = pull(b);
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().to_text(), cloud_sync::kGrowthText);
    }
    EXPECT_EQ(service.requests(), asked);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM Note"), notes);
    EXPECT_EQ(file_bytes() - at_start, grown);

    // Linked again (as a login stores it), the count starts afresh; growth
    // of a period that has passed no longer counts.
    ASSERT_TRUE(cloud_sync::config::set(db.conn, cloud_sync::kPullGrowthKey, "").ok());
    ASSERT_TRUE(pull(b).ok());
    const std::string day_ago = timeutil::format_utc(timeutil::now() - std::chrono::hours(25));
    ASSERT_TRUE(cloud_sync::config::set(db.conn, cloud_sync::kPullGrowthKey, day_ago + " 2000000").ok());
    ASSERT_TRUE(pull(b).ok());
    ASSERT_TRUE(pull(b).ok());
}

// A logout while a slow, endless pass runs answers at once (it does not
// wait for the pass), leaves no account behind, and the pass stops at its
// next page without writing it.
TEST_F(PassBounds, ALogoutDuringAnEndlessPassAnswersAtOnceAndStopsThePass) {
    db.link(service.svc.base_url());
    service.delay_ms = 400;
    const std::string path = db.path();
    auto pass = std::async(std::launch::async, [path] {
        auto conn = cloud_sync::account::open_db(path);
        if (!conn) return Result<cloud_sync::SyncResult>(conn.error());
        return cloud_sync::sync_once(*conn);
    });
    // The pass is under way: it has pulled a page or more.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (service.requests() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(service.requests(), 3u);

    auto logout = std::async(std::launch::async, [path] {
        auto conn = cloud_sync::account::open_db(path);
        if (!conn) return Result<void>(conn.error());
        return cloud_sync::account::logout(*conn);
    });
    // Far less than the pass would take to end (50 pages, 20 s).
    ASSERT_EQ(logout.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto out = logout.get();
    ASSERT_TRUE(out.ok()) << out.error().to_text();
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncState"), 0);
    const size_t at_logout = service.requests();

    ASSERT_EQ(pass.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto passed = pass.get();
    ASSERT_FALSE(passed.ok());
    EXPECT_EQ(passed.error().to_text(), "the cloud account changed during the sync pass");
    // At most the page asked for ahead came after the logout.
    EXPECT_LE(service.requests(), at_logout + 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM SyncState"), 0);
}

}  // namespace
