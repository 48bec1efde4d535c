// Test fixture of the work-side modules: a fresh migrated database in a
// temporary folder, an application handle around it for the dispatcher,
// and small row writers for the records these tests only need to exist.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "commands/dispatch.hpp"
#include "storage/db.hpp"
#include "support/command_call.hpp"
#include "support/temp_home.hpp"
#include "util/json.hpp"
#include "util/platform.hpp"

namespace worktest {

// Id of the default user, used by the row writers whenever no other user is given.
inline constexpr const char* kUser = "local-default";

// Each test gets its own migrated database file in its own temporary home. Helpers either go
// through the dispatcher as a command call or work on the connection directly with SQL.
class WorkDb : public ::testing::Test {
protected:
    // A failed open stops SetUp and leaves app_.database unset.
    void SetUp() override {
        auto d = db::Database::open_at((home_.path() / "work.db").string());
        ASSERT_TRUE(d.ok()) << d.error().to_text();
        app_.database = *d;
    }

    // The lock is taken on first use and kept across calls until release(), so a run of SQL
    // helpers shares one locked connection.
    db::Connection& conn() {
        if (!locked_) locked_.emplace(app_.db().lock());
        return locked_->conn();
    }
    // Releases the lock held by conn() (before going through the dispatcher).
    void release() { locked_.reset(); }

    // One dispatched call: the answer as {"ok":...} or {"err":"..."}.
    jsonutil::OJson call(const std::string& name, const std::string& args) {
        // After this, the next conn() call takes the lock again.
        release();
        const dispatch::Outcome o = testsupport::call_command(app_, name, nlohmann::json::parse(args));
        jsonutil::OJson out;
        if (o.ok)
            out["ok"] = o.value;
        else
            out["err"] = o.error;
        return out;
    }
    jsonutil::OJson ok(const std::string& name, const std::string& args) {
        auto r = call(name, args);
        EXPECT_TRUE(r.contains("ok")) << name << " " << args << " -> " << jsonutil::dump(r);
        // On an error answer this returns a null JSON value after recording the failure, so
        // callers that index it see empty fields.
        return r.contains("ok") ? r["ok"] : jsonutil::OJson();
    }
    std::string err(const std::string& name, const std::string& args) {
        auto r = call(name, args);
        EXPECT_TRUE(r.contains("err")) << name << " " << args << " -> " << jsonutil::dump(r);
        // An ok answer yields an empty string after recording the failure.
        return r.contains("err") ? r["err"].get<std::string>() : std::string();
    }

    void exec(const std::string& sql, std::initializer_list<db::Value> params = {}) {
        auto r = conn().execute(sql, params);
        // ASSERT here returns only from exec, so the calling test keeps running after a failed
        // statement.
        ASSERT_TRUE(r.ok()) << sql << ": " << r.error().to_text();
    }
    int64_t count(const std::string& sql, std::initializer_list<db::Value> params = {}) {
        auto r = conn().query_int(sql, params);
        EXPECT_TRUE(r.ok()) << sql;
        // Returns -1 when the query fails, which no real count can equal.
        return r.ok() ? *r : -1;
    }
    std::optional<std::string> text(const std::string& sql, std::initializer_list<db::Value> params = {}) {
        auto st = conn().prepare(sql);
        EXPECT_TRUE(st.ok()) << sql;
        // Prepare or bind failures, an error while stepping, and an empty result all give nullopt.
        // Otherwise the value is the first column of the first row.
        if (!st.ok() || !st->bind_all(params).ok()) return std::nullopt;
        auto row = st->step();
        if (!row.ok() || !*row) return std::nullopt;
        return st->text_at(0);
    }

    void contact(const std::string& id, std::optional<std::string> nickname, const std::string& user = kUser,
                 bool archived = false, bool deleted = false) {
        // Timestamps are fixed at 2024-01-01, and archived_at or deleted_at is set to "2024-02-01"
        // or left NULL by the flags.
        exec(
            "INSERT INTO Contact (id, user_id, nickname, importance, last_interaction_at, created_at, updated_at, "
            "archived_at, deleted_at) VALUES (?1, ?2, ?3, 'medium', '2024-01-01T00:00:00.000Z', "
            "'2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z', ?4, ?5)",
            {id, user, nickname, archived ? db::Value("2024-02-01") : db::Value(nullptr),
             deleted ? db::Value("2024-02-01") : db::Value(nullptr)});
    }
    void event(const std::string& id, const std::string& title, std::optional<std::string> contact_id,
               std::optional<std::string> project_id, const std::string& user = kUser, bool archived = false) {
        // Every event starts at 2024-03-01T09:00 UTC. Tests that need a distinct order key change
        // it afterwards.
        exec(
            "INSERT INTO Event (id, user_id, title, event_type, start_at, contact_id, project_id, archived_at, "
            "created_at, updated_at) VALUES (?1, ?2, ?3, 'meeting', '2024-03-01T09:00:00.000Z', ?4, ?5, ?6, "
            "'2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z')",
            {id, user, title, contact_id, project_id, archived ? db::Value("2024-02-01") : db::Value(nullptr)});
    }
    void interaction(const std::string& id, const std::string& summary, std::optional<std::string> contact_id,
                     std::optional<std::string> action_id, std::optional<std::string> event_id,
                     const std::string& user = kUser, bool deleted = false) {
        // occurred_at and created_at are fixed at 2024-03-01T10:00 UTC, and a deleted row gets
        // deleted_at "2024-03-02".
        exec(
            "INSERT INTO Interaction (id, user_id, contact_id, action_id, event_id, occurred_at, summary, source, "
            "created_at, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, '2024-03-01T10:00:00.000Z', ?6, 'manual', "
            "'2024-03-01T10:00:00.000Z', ?7)",
            {id, user, contact_id, action_id, event_id, summary,
             deleted ? db::Value("2024-03-02") : db::Value(nullptr)});
    }

    // Members are destroyed in reverse order. The held lock goes first, then the app and its
    // database, and the temporary home last.
    testsupport::TempHome home_;
    platform::App app_;
    std::optional<db::Locked> locked_;
};

}  // namespace worktest
