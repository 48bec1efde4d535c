// A migrated database file in a temporary folder with a connection of its
// own (as the sync thread and the cloud commands have), plus helpers that
// write rows and read them back for the sync tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "storage/db.hpp"
#include "support/temp_home.hpp"
#include "sync/account.hpp"
#include "sync/config.hpp"

namespace synctest {

class SyncDb {
public:
    explicit SyncDb(const std::filesystem::path& dir) : dir_(dir) {
        std::filesystem::create_directories(dir_);
        auto created = db::Database::open_at(path());
        EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error().to_text());
        auto c = cloud_sync::account::open_db(path());
        EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().to_text());
        conn = std::move(*c);
    }
    std::string path() const { return (dir_ / "dev.db").string(); }

    // Stores a linked account as a login would.
    void link(const std::string& base, const std::string& access = "access-1",
              const std::string& refresh = "refresh-1") {
        for (auto [k, v] : {std::pair<const char*, std::string>{"server_url", base},
                            {"access_token", access},
                            {"refresh_token", refresh},
                            {"device_id", "dev-1"},
                            {"user_id", "acct-1"},
                            {"user_email", "me@example.com"},
                            {"last_pulled_revision", "0"}})
            ASSERT_TRUE(cloud_sync::config::set(conn, k, v).ok());
    }
    std::optional<std::string> state(const char* key) {
        auto v = cloud_sync::config::get(conn, key);
        EXPECT_TRUE(v.ok());
        return v.ok() ? *v : std::nullopt;
    }
    void exec(const std::string& sql) {
        auto r = conn.exec(sql);
        ASSERT_TRUE(r.ok()) << r.error().to_text() << "\n" << sql;
    }
    int64_t count(const std::string& sql) {
        auto r = conn.query_int(sql);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_text());
        return r.ok() ? *r : -1;
    }
    // A contact of the local user.
    void add_contact(const std::string& id, const std::string& name, const std::string& updated_at) {
        auto r = conn.execute(
            "INSERT INTO Contact (id, user_id, name, importance, created_at, updated_at) "
            "VALUES (?1, 'local-default', ?2, 'low', ?3, ?3)",
            {id, name, updated_at});
        ASSERT_TRUE(r.ok()) << r.error().to_text();
    }

    db::Connection conn;

private:
    std::filesystem::path dir_;
};

class TempDir : public testsupport::TempDir {
public:
    TempDir() : testsupport::TempDir("sync") {}
};

}  // namespace synctest
