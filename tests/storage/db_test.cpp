#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "storage/data_dir.hpp"
#include "storage/db.hpp"
#include "support/schema_snapshot.hpp"
#include "support/temp_home.hpp"

namespace {

unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

TEST(Db, DataFolderAndDatabaseFilesArePrivate) {
    testsupport::TempHome home;
    auto path = db::get_db_path();
    EXPECT_EQ(path, home.path() / "com.tandrel.desktop" / "dev.db");
    // Naming the file creates nothing; opening it creates the folder.
    EXPECT_FALSE(std::filesystem::exists(home.data_dir()));
    auto database = db::Database::open();
    ASSERT_TRUE(database.ok()) << database.error().to_text();
    EXPECT_EQ(mode_of(home.data_dir()), 0700u);
    {
        auto lock = (*database)->lock();
        ASSERT_TRUE(lock.conn().exec("INSERT INTO SyncState VALUES ('k', 'v')").ok());
        EXPECT_EQ(*lock.conn().query_int("PRAGMA foreign_keys"), 1);
        auto mode = testsupport::rows_of(lock.conn(), "PRAGMA journal_mode");
        EXPECT_THAT(mode, testing::ElementsAre("wal"));
    }
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(path.string() + "-wal"), 0600u);
}

TEST(Db, MemoryFallbackHasNoTables) {
    auto database = db::Database::open_memory();
    ASSERT_TRUE(database.ok());
    auto lock = (*database)->lock();
    EXPECT_EQ(*lock.conn().query_int("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(*lock.conn().query_int("SELECT COUNT(*) FROM sqlite_master"), 0);
    auto r = lock.conn().execute("SELECT * FROM Contact");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_text(), "no such table: Contact");
}

TEST(Db, AFileThatIsNotADatabaseFailsToOpen) {
    testsupport::TempDbFile f;
    {
        FILE* out = std::fopen(f.path().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fputs("this is not an SQLite file, just some text that is long enough to matter....", out);
        std::fclose(out);
    }
    auto database = f.open();
    ASSERT_FALSE(database.ok());
    EXPECT_EQ(database.error().to_text(), "migration step base_tables: file is not a database");
}

TEST(Db, ColumnsAreReadByName) {
    auto c = db::Connection::open_memory();
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c->exec("CREATE TABLE t (b INTEGER, a TEXT, n TEXT); INSERT INTO t VALUES (7, 'x', NULL)").ok());
    auto st = c->prepare("SELECT * FROM t");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(*st->text("a"), "x");
    EXPECT_EQ(*st->integer("b"), 7);
    EXPECT_FALSE(st->opt_text("n")->has_value());
    auto missing = st->text("zz");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().to_text(), "Invalid column name: zz");
    auto null_text = st->text("n");
    ASSERT_FALSE(null_text.ok());
    EXPECT_EQ(null_text.error().to_text(), "Invalid column type Null at index: 2, name: n");
}

TEST(Db, AnOpenTransactionIsRolledBackWhenTheLockIsReleased) {
    testsupport::TempDbFile f;
    auto database = f.open();
    ASSERT_TRUE(database.ok());
    {
        auto lock = (*database)->lock();
        ASSERT_TRUE(lock.conn().exec("BEGIN; INSERT INTO SyncState VALUES ('k', 'v');").ok());
    }
    auto lock = (*database)->lock();
    EXPECT_FALSE(lock.conn().in_transaction());
    EXPECT_EQ(*lock.conn().query_int("SELECT COUNT(*) FROM SyncState"), 0);
}

TEST(Db, AnOlderDataFolderAndItsFilesAreTightenedAtStart) {
    testsupport::TempHome home;
    std::filesystem::create_directories(home.data_dir());
    ::chmod(home.data_dir().c_str(), 0755);
    {
        auto database = db::Database::open();
        ASSERT_TRUE(database.ok()) << database.error().to_text();
    }
    const auto db_path = home.data_dir() / "dev.db";
    for (const char* name : {"dev.db", "dev.db-wal", "dev.db-shm"})
        if (std::filesystem::exists(home.data_dir() / name)) ::chmod((home.data_dir() / name).c_str(), 0644);
    ::chmod(home.data_dir().c_str(), 0755);
    auto path = db::get_db_path();
    EXPECT_EQ(path, db_path);
    auto database = db::Database::open();
    ASSERT_TRUE(database.ok()) << database.error().to_text();
    EXPECT_EQ(mode_of(home.data_dir()), 0700u);
    for (const char* name : {"dev.db", "dev.db-wal", "dev.db-shm"}) {
        if (std::filesystem::exists(home.data_dir() / name)) {
            EXPECT_EQ(mode_of(home.data_dir() / name), 0600u) << name;
        }
    }
}

}  // namespace
