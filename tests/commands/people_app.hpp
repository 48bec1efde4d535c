// An application handle over a fresh migrated database, with a worker pool
// and a notifier and event sink that record what they are given; and a
// helper that calls a command through the dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatch.hpp"
#include "storage/db.hpp"
#include "support/command_call.hpp"
#include "support/temp_home.hpp"
#include "util/platform.hpp"
#include "util/tasks.hpp"

namespace peopletest {

struct RecordingNotifier : platform::Notifier {
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> shown;
    std::vector<platform::Notice> notices;  // those shown as notices, with what they open
    void notify(const std::string& title, const std::string& body) override {
        std::lock_guard lk(mu);
        shown.emplace_back(title, body);
    }
    void notify_about(const platform::Notice& n) override {
        {
            std::lock_guard lk(mu);
            notices.push_back(n);
        }
        notify(n.title, n.body);
    }
    size_t count() {
        std::lock_guard lk(mu);
        return shown.size();
    }
};

struct RecordingEvents : platform::EventSink {
    std::mutex mu;
    std::vector<std::pair<std::string, jsonutil::OJson>> emitted;
    void emit(const std::string& name, const jsonutil::OJson& payload) override {
        std::lock_guard lk(mu);
        emitted.emplace_back(name, payload);
    }
};

class PeopleApp : public ::testing::Test {
protected:
    void SetUp() override { open_app(); }
    void TearDown() override { app_.reset(); }
    // A new application over the same database file (a restart).
    void open_app() {
        app_.reset();
        app_ = std::make_unique<platform::App>();
        auto opened = db::Database::open_at((dir_ / "dev.db").string());
        ASSERT_TRUE(opened.ok()) << opened.error().to_text();
        app_->database = *opened;
        app_->pool = std::make_shared<tasks::Pool>(2);
        notifier_ = std::make_shared<RecordingNotifier>();
        events_ = std::make_shared<RecordingEvents>();
        app_->notifier = notifier_;
        app_->events = events_;
    }

    dispatch::Outcome call(const std::string& name, const std::string& args) {
        return testsupport::call_command(*app_, name, nlohmann::json::parse(args));
    }
    jsonutil::OJson ok(const std::string& name, const std::string& args) {
        auto out = call(name, args);
        EXPECT_TRUE(out.ok) << name << ": " << out.error;
        return out.value;
    }
    std::string err(const std::string& name, const std::string& args) {
        auto out = call(name, args);
        EXPECT_FALSE(out.ok) << name;
        return out.error;
    }

    testsupport::TempDir dir_{"people"};
    std::unique_ptr<platform::App> app_;
    std::shared_ptr<RecordingNotifier> notifier_;
    std::shared_ptr<RecordingEvents> events_;
};

}  // namespace peopletest
