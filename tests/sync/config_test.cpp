/*
 * Tests the key-value sync settings kept in the SyncState table, and the conflict log, each
 * against a fresh in-memory database migrated by migrated_memory. They check that get gives none
 * for absent or non-text values, that set overwrites in place, that remove accepts missing keys,
 * and that is_linked needs both server_url and access_token. They also check that stored revisions
 * parse only as whole signed 64-bit decimals, and that the conflict table is made on first use and
 * trimmed to its newest 500 rows. The last test runs the driver twice in a temporary home and
 * reads boot.log for the link state.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "storage/migration/migration.hpp"
#include "support/schema_snapshot.hpp"
#include "sync/config.hpp"
#include "sync/conflicts.hpp"

namespace {

namespace config = cloud_sync::config;

// Foreign keys are turned on before the migration runs. EXPECT is used instead of ASSERT because
// gtest's ASSERT macros only work in functions returning void.
db::Connection migrated_memory() {
    auto c = db::Connection::open_memory();
    EXPECT_TRUE(c.ok());
    EXPECT_TRUE(c->exec("PRAGMA foreign_keys=ON").ok());
    EXPECT_TRUE(migration::run(*c).ok());
    return std::move(*c);
}

TEST(SyncConfig, GetSetDelete) {
    auto c = migrated_memory();
    auto none = config::get(c, "server_url");
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());

    // An empty string is a stored value, not an absence: value_or("absent") yields "" here.
    ASSERT_TRUE(config::set(c, "server_url", "").ok());
    EXPECT_EQ(config::get(c, "server_url")->value_or("absent"), "");
    ASSERT_TRUE(config::set(c, "server_url", "https://a").ok());
    ASSERT_TRUE(config::set(c, "server_url", "https://b").ok());
    EXPECT_EQ(config::get(c, "server_url")->value_or(""), "https://b");
    // Two writes to one key leave a single row, so set replaces rather than appends.
    EXPECT_EQ(*c.query_int("SELECT COUNT(*) FROM SyncState"), 1);

    ASSERT_TRUE(config::remove(c, "server_url").ok());
    EXPECT_FALSE(config::get(c, "server_url")->has_value());
    // Removing a key that was never written still succeeds.
    EXPECT_TRUE(config::remove(c, "never-written").ok());

    // A value that is not text reads as none.
    ASSERT_TRUE(c.exec("INSERT INTO SyncState (key, value) VALUES ('n', X'4142')").ok());
    EXPECT_FALSE(config::get(c, "n")->has_value());
}

TEST(SyncConfig, IsLinkedNeedsBothKeys) {
    auto c = migrated_memory();
    EXPECT_FALSE(*config::is_linked(c));
    ASSERT_TRUE(config::set(c, "access_token", "tok").ok());
    EXPECT_FALSE(*config::is_linked(c));
    // An empty server_url counts, so is_linked tests that both keys exist, not that they are
    // non-empty.
    ASSERT_TRUE(config::set(c, "server_url", "").ok());
    EXPECT_TRUE(*config::is_linked(c));
    ASSERT_TRUE(config::remove(c, "access_token").ok());
    EXPECT_FALSE(*config::is_linked(c));
}

TEST(SyncConfig, ErrorsOnADatabaseWithoutTheTable) {
    auto c = db::Connection::open_memory();
    ASSERT_TRUE(c.ok());
    auto linked = config::is_linked(*c);
    ASSERT_FALSE(linked.ok());
    // Without the migration the table is missing, and the error text is SQLite's own message.
    EXPECT_EQ(linked.error().to_text(), "no such table: SyncState");
    EXPECT_FALSE(config::get(*c, "k").ok());
    EXPECT_FALSE(config::set(*c, "k", "v").ok());
    EXPECT_FALSE(config::remove(*c, "k").ok());
    EXPECT_FALSE(config::last_pulled_revision(*c).ok());
}

TEST(SyncConfig, RevisionsParseStrictly) {
    struct Case {
        const char* stored;
        int64_t want;
    } cases[] = {{"+42", 42},
                 {"-7", -7},
                 {" 42", 0},
                 {"42 ", 0},
                 {"1.5", 0},
                 {"", 0},
                 {"-", 0},
                 {"9223372036854775807", std::numeric_limits<int64_t>::max()},
                 {"9223372036854775808", 0},
                 {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
                 {"0x10", 0}};
    // Each case is stored under both revision keys, and anything that is not a whole decimal in
    // int64 range reads as 0. For example, "+42" gives 42, but " 42", "1.5", "0x10" and
    // "9223372036854775808" (one past the maximum) give 0, while the minimum parses exactly.
    auto c = migrated_memory();
    // An unset revision also reads as 0.
    EXPECT_EQ(*config::last_pulled_revision(c), 0);
    for (const auto& k : cases) {
        ASSERT_TRUE(config::set(c, "last_pulled_revision", k.stored).ok());
        ASSERT_TRUE(config::set(c, "last_pushed_revision", k.stored).ok());
        EXPECT_EQ(*config::last_pulled_revision(c), k.want) << k.stored;
        EXPECT_EQ(*config::last_pushed_revision(c), k.want) << k.stored;
    }
}

TEST(SyncConflicts, CreatedOnFirstUseAndTrimmedToTheNewest500) {
    auto c = migrated_memory();
    // The migration does not create SyncConflicts; the first persist does.
    EXPECT_EQ(*c.query_int("SELECT COUNT(*) FROM sqlite_master WHERE name='SyncConflicts'"), 0);
    for (int i = 0; i < 510; ++i)
        ASSERT_TRUE(cloud_sync::persist_sync_conflict(c, {"contact", "row-" + std::to_string(i), "lww"}).ok());
    EXPECT_EQ(*c.query_int("SELECT COUNT(*) FROM SyncConflicts"), 500);
    // All in the same second: the newest rows are the ones kept.
    EXPECT_EQ(*c.query_int("SELECT COUNT(*) FROM SyncConflicts WHERE row_id = 'row-509'"), 1);
    // After 510 inserts trimmed to 500, row-0 to row-9 are gone and row-10 onward remain. With
    // equal timestamps, the earlier inserts are the ones dropped.
    EXPECT_EQ(*c.query_int("SELECT COUNT(*) FROM SyncConflicts WHERE row_id = 'row-9'"), 0);
    EXPECT_EQ(*c.query_int("SELECT COUNT(*) FROM SyncConflicts WHERE row_id = 'row-10'"), 1);
    // Older rows by created_at go first, whatever their id.
    ASSERT_TRUE(c.exec("UPDATE SyncConflicts SET created_at = '2000-01-01T00:00:00Z' WHERE row_id = 'row-509'").ok());
    ASSERT_TRUE(cloud_sync::persist_sync_conflict(c, {"contact", "row-510", "lww"}).ok());
    // Backdating row-509 makes it the oldest, so the 511th insert evicts it instead of row-10.
    EXPECT_EQ(*c.query_int("SELECT COUNT(*) FROM SyncConflicts WHERE row_id = 'row-509'"), 0);
    EXPECT_EQ(*c.query_int("SELECT COUNT(*) FROM SyncConflicts WHERE row_id = 'row-10'"), 1);
    auto created = testsupport::rows_of(c, "SELECT created_at FROM SyncConflicts WHERE row_id = 'row-510'");
    ASSERT_EQ(created.size(), 1u);
    // created_at is a UTC timestamp to the second in ISO 8601 form.
    EXPECT_THAT(created[0], testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
    EXPECT_EQ(*c.query_int("SELECT COUNT(*) FROM sqlite_master WHERE name='SyncConflicts_created_at_idx'"), 1);
}

}  // namespace

#include <fstream>
#include <sstream>

#include "support/temp_home.hpp"

namespace {

// Reads the whole file in binary mode into a string.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The first run, with nothing in SyncState, logs the unlinked line. Both keys are then set through
// a locked connection inside a block, so the lock and database close before the second run, which
// logs the linked line.
TEST(SyncConfig, StartUpLogsTheLinkState) {
    testsupport::TempHome home;
    testsupport::run_driver(home.path(), "");
    EXPECT_THAT(read_file(home.data_dir() / "boot.log"),
                testing::HasSubstr("[sync] not linked \xE2\x80\x94 periodic sync will idle-poll is_linked"));
    {
        auto database = db::Database::open();
        ASSERT_TRUE(database.ok());
        auto lock = (*database)->lock();
        ASSERT_TRUE(config::set(lock.conn(), "server_url", "https://example.invalid").ok());
        ASSERT_TRUE(config::set(lock.conn(), "access_token", "t").ok());
    }
    testsupport::run_driver(home.path(), "");
    EXPECT_THAT(read_file(home.data_dir() / "boot.log"),
                testing::HasSubstr("[sync] cloud sync linked \xE2\x80\x94 spawning periodic sync"));
}

}  // namespace
