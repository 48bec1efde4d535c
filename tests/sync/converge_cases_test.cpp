// Directed cases the generated runs of the convergence test found: each
// a fault that ended with devices that differ, or a deletion undone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "commands/dispatch.hpp"
#include "support/fake_cloud_store.hpp"
#include "support/fake_service.hpp"
#include "sync/account.hpp"
#include "sync/pass.hpp"
#include "sync_fixture.hpp"
#include "util/time.hpp"

namespace {

using nlohmann::json;
const std::string kMe = "local-default";

class SyncCases : public ::testing::Test {
protected:
    testsupport::FakeService svc;
    testsupport::FakeCloudStore store{svc};
    synctest::TempDir tmp;
    synctest::SyncDb a{tmp.path() / "a"}, b{tmp.path() / "b"};
    platform::App app_a, app_b;
    timeutil::TimePoint now = *timeutil::parse_instant("2026-12-10T08:00:00Z");

    void SetUp() override {
        auto login = cloud_sync::api::login(svc.base_url(), "me@example.com", "pw", "inst");
        ASSERT_TRUE(login.ok());
        for (auto* d : {&a, &b}) d->link(svc.base_url(), login->access_token, login->refresh_token);
        for (auto [app, d] : {std::pair{&app_a, &a}, std::pair{&app_b, &b}}) {
            auto opened = db::Database::open_at(d->path());
            ASSERT_TRUE(opened.ok());
            app->database = *opened;
        }
        at(now);
    }
    void TearDown() override { timeutil::set_thread_clock_for_tests({}); }

    static json call(platform::App& app, const std::string& command, const json& args) {
        const dispatch::Command* row = dispatch::find(command);
        EXPECT_NE(row, nullptr) << command;
        if (!row) return nullptr;
        dispatch::Args in(command, args);
        dispatch::Outcome out = row->handler(app, in);
        EXPECT_TRUE(out.ok) << command << " " << args.dump() << " -> " << out.error;
        return out.ok ? json::parse(out.value.dump()) : json();
    }
    static void at(timeutil::TimePoint t) {
        timeutil::set_thread_clock_for_tests([t] { return t; });
    }
    void later(std::chrono::milliseconds by = std::chrono::seconds(10)) {
        now += by;
        at(now);
    }
    void pass(synctest::SyncDb& d, const char* who) {
        auto r = cloud_sync::sync_once(d.conn);
        ASSERT_TRUE(r.ok()) << who << ": " << r.error().to_text();
        EXPECT_EQ(r->conflicts, 0u) << who;
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            later();
            pass(a, "a");
            pass(b, "b");
        }
    }
};

// A tag deleted on one device while another, which had not heard of it,
// renames it and makes a new tag under its old name: the deleted tag gives
// its name up to the new one, and is still deleted, whatever renames of it
// arrive afterwards.  (A tag put away for a tag of the same name made on
// another device is not deleted by anyone, and comes back when renamed.)
TEST_F(SyncCases, ADeletedTagThatGaveItsNameUpStaysDeleted) {
    pass(a, "a");
    pass(b, "b");
    later();
    call(app_b, "delete_tag", {{"id", "tag-seed-colleague"}});
    later();
    call(app_a, "update_tag", {{"input", {{"id", "tag-seed-colleague"}, {"name", "t35"}}}});
    const std::string made = call(app_a, "create_tag", {{"input", {{"user_id", kMe}, {"name", "同事"}}}}).value("id", "");
    pass(a, "a");
    later(std::chrono::minutes(10));
    call(app_a, "update_tag", {{"input", {{"id", "tag-seed-colleague"}, {"name", "t56"}}}});
    pass(a, "a");
    pass(b, "b");
    settle();
    for (auto* d : {&a, &b}) {
        SCOPED_TRACE(d == &a ? "a" : "b");
        EXPECT_EQ(d->count("SELECT COUNT(*) FROM Tag WHERE id = 'tag-seed-colleague' AND deleted_at IS NULL"), 0);
        EXPECT_EQ(d->count("SELECT COUNT(*) FROM Tag WHERE id = '" + made + "' AND name = '同事' AND deleted_at IS NULL"), 1);
    }
}

}  // namespace
