// A fresh migrated database in a temporary folder for the people-side
// tests, with the lock held for the test's whole run, and small helpers to
// make rows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "business/contact.hpp"
#include "storage/db.hpp"
#include "storage/inputs.hpp"
#include "support/temp_home.hpp"

namespace peopletest {

// Each test gets its own database file under a fresh temporary folder, so no rows carry over
// between tests. If opening fails, the assertion ends SetUp early, before any lock is taken.
class PeopleDb : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = db::Database::open_at((dir_ / "dev.db").string());
        ASSERT_TRUE(opened.ok()) << opened.error().to_text();
        database_ = *opened;
        locked_.emplace(database_->lock());
    }
    void TearDown() override {
        // The lock is released before the database it came from is let go. dir_ is declared first,
        // so the folder is destroyed last, after both.
        locked_.reset();
        database_.reset();
    }

    db::Connection& conn() { return locked_->conn(); }

    void exec(const std::string& sql) {
        auto r = conn().exec(sql);
        ASSERT_TRUE(r.ok()) << r.error().to_text() << "\n" << sql;
    }
    // Reads the first column of the first row only. It returns a marker string instead of stopping
    // the test, so a failed lookup shows up in the caller's comparison.
    std::string text_of(const std::string& sql) {
        auto st = conn().prepare(sql);
        EXPECT_TRUE(st.ok()) << sql;
        if (!st) return "<error>";
        auto has = st->step();
        if (!has || !*has) return "<no row>";
        auto v = st->text_at(0);
        return v ? *v : "<null>";
    }
    // Returns -1 after recording a non-fatal failure, so the test goes on and the count mismatch
    // is reported too.
    int64_t count(const std::string& sql) {
        auto n = conn().query_int(sql);
        EXPECT_TRUE(n.ok()) << (n ? "" : n.error().to_text()) << "\n" << sql;
        return n ? *n : -1;
    }

    // Creates the contact for "local-default" through business::contact::create. On failure it
    // returns a default Contact so later checks fail rather than crash.
    models::Contact make_contact(const std::string& nickname, const std::string& importance = "low",
                                 std::optional<int64_t> cadence = std::nullopt) {
        models::CreateContactInput in;
        in.user_id = "local-default";
        in.nickname = nickname;
        in.importance = importance;
        in.keep_in_touch_cadence_days = cadence;
        auto c = business::contact::create(conn(), in);
        EXPECT_TRUE(c.ok()) << c.error().to_text();
        return c ? *c : models::Contact{};
    }

    testsupport::TempDir dir_{"people"};
    std::shared_ptr<db::Database> database_;
    std::optional<db::Locked> locked_;
};

}  // namespace peopletest
