// Two devices linked to one account on a loopback service, each with its
// own database file and App, under one test clock the test moves on: the
// stage of the directed two-device cases.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "support/command_call.hpp"
#include "support/fake_cloud_store.hpp"
#include "support/fake_service.hpp"
#include "sync/account.hpp"
#include "sync/api.hpp"
#include "sync/pass.hpp"
#include "sync_fixture.hpp"
#include "util/platform.hpp"
#include "util/time.hpp"

namespace synctest {

class TwoLinkedDevices : public ::testing::Test {
protected:
    testsupport::FakeService svc;
    testsupport::FakeCloudStore store{svc};
    TempDir tmp;
    SyncDb a{tmp.path() / "a"}, b{tmp.path() / "b"};
    platform::App app_a, app_b;
    std::string access, refresh;
    timeutil::TimePoint now = *timeutil::parse_instant("2026-12-10T08:00:00Z");

    void SetUp() override {
        auto login = cloud_sync::api::login(svc.base_url(), "me@example.com", "pw", "inst");
        ASSERT_TRUE(login.ok());
        access = login->access_token;
        refresh = login->refresh_token;
        for (auto* d : {&a, &b}) d->link(svc.base_url(), access, refresh);
        for (auto [app, d] : {std::pair{&app_a, &a}, std::pair{&app_b, &b}}) {
            auto opened = db::Database::open_at(d->path());
            ASSERT_TRUE(opened.ok());
            app->database = *opened;
        }
        at(now);
    }
    void TearDown() override { timeutil::set_thread_clock_for_tests({}); }

    // Runs a command on a device's App; a refusal fails the test.
    static nlohmann::json call(platform::App& app, const std::string& command, const nlohmann::json& args) {
        dispatch::Outcome out = testsupport::run_here(app, command, args);
        EXPECT_TRUE(out.ok) << command << " " << args.dump() << " -> " << out.error;
        return out.ok ? nlohmann::json::parse(out.value.dump()) : nlohmann::json();
    }
    // Every device's clock reads `t` from now on.
    static void at(timeutil::TimePoint t) {
        timeutil::set_thread_clock_for_tests([t] { return t; });
    }
    // Moves the common clock on.
    void later(std::chrono::milliseconds by = std::chrono::seconds(10)) {
        now += by;
        at(now);
    }
    // One pass, which must succeed without a conflict.
    void pass(SyncDb& d, const char* who) {
        auto r = cloud_sync::sync_once(d.conn);
        ASSERT_TRUE(r.ok()) << who << ": " << r.error().to_text();
        std::string reasons;
        for (const auto& c : r->conflict_details) reasons += " " + c.kind + " " + c.row_id + ": " + c.reason;
        EXPECT_EQ(r->conflicts, 0u) << who << ":" << reasons;
    }
    // `n` notes another device made, at the service after every change
    // there so far (ids `prefix`0, `prefix`1, …).
    void add_far_notes(const std::string& prefix, int n) {
        for (int i = 0; i < n; ++i) {
            const std::string id = prefix + std::to_string(i);
            store.add_change("note", "INSERT", id,
                             {{"id", id},
                              {"title", "别处的笔记"},
                              {"body", ""},
                              {"created_at", "2026-12-09T08:00:00.000Z"},
                              {"updated_at", "2026-12-09T08:00:00.000Z"}});
        }
    }
    // Both devices pass in turn until every change has gone round.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            later();
            pass(a, "a");
            pass(b, "b");
        }
    }
};

}  // namespace synctest
