#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "storage/data_dir.hpp"
#include "storage/db.hpp"
#include "storage/db_problems.hpp"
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
    EXPECT_EQ(database.error().to_text(), std::string(db::kDamagedText) + "（SQLite 26）");
}

// A file made by the program, then damaged inside: its first page (the
// header and the schema) intact, every page after it overwritten.
void damage_inside(const std::string& path) {
    {
        auto made = db::Database::open_at(path);
        ASSERT_TRUE(made.ok()) << made.error().to_text();
        auto lock = (*made)->lock();
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(lock.conn()
                            .execute("INSERT INTO SyncState VALUES (?1, ?2)",
                                     {std::string("k") + std::to_string(i), std::string(300, 'v')})
                            .ok());
    }
    const auto size = std::filesystem::file_size(path);
    ASSERT_GT(size, 4096u * 4);
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 4096, SEEK_SET);
    const std::string junk(size - 4096, '\xEE');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
}

// Why a file did not open is found by looking at it; the failure says it in
// words, never in SQLite's English.
TEST(Db, AFileThatDidNotOpenIsToldByWhatIsWrongWithIt) {
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
        bool opens_at_all;  // whether opening is tried (a held file would wait its busy time)
        db::OpenProblem problem;
    } cases[] = {
        {"not a database",
         [](const std::string& p) {
             FILE* f = std::fopen(p.c_str(), "wb");
             std::fputs(std::string(4096, 'x').c_str(), f);
             std::fclose(f);
         },
         true, db::OpenProblem::damaged},
        {"damaged inside", damage_inside, true, db::OpenProblem::damaged},
        {"held by another program", [](const std::string& p) { ASSERT_TRUE(db::Database::open_at(p).ok()); }, false,
         db::OpenProblem::locked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDbFile f;
        c.make(f.path());
        std::optional<db::Connection> holder;
        if (c.problem == db::OpenProblem::locked) {
            holder = f.raw();
            ASSERT_TRUE(holder->exec("BEGIN EXCLUSIVE").ok());
        }
        if (c.opens_at_all) {
            auto opened = db::Database::open_at(f.path());
            ASSERT_FALSE(opened.ok());
            EXPECT_EQ(opened.error().to_text().rfind(db::kDamagedText, 0), 0u) << opened.error().to_text();
        }
        EXPECT_EQ(db::diagnose_open_failure(f.path()), c.problem);
    }
    // A folder the program cannot write in (not for a user whom no permission stops).
    if (::geteuid() != 0) {
        testsupport::TempDbFile f;
        ASSERT_TRUE(db::Database::open_at(f.path()).ok());
        const auto folder = std::filesystem::path(f.path()).parent_path();
        ::chmod(folder.c_str(), 0500);
        EXPECT_EQ(db::diagnose_open_failure(f.path()), db::OpenProblem::read_only);
        ::chmod(folder.c_str(), 0700);
    }
}

TEST(Db, FailuresTheUserCanActOnAreSaidInWords) {
    testsupport::TempDbFile f;
    damage_inside(f.path());
    auto raw = f.raw();
    auto read = raw.execute("SELECT COUNT(*) FROM SyncState WHERE value LIKE '%x%'");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().to_text().rfind(db::kDamagedText, 0), 0u) << read.error().to_text();

    testsupport::TempDbFile g;
    ASSERT_TRUE(g.open().ok());
    auto conn = g.raw();
    const int64_t pages = *conn.query_int("PRAGMA page_count");
    ASSERT_TRUE(conn.exec("PRAGMA max_page_count = " + std::to_string(pages + 1)).ok());
    auto full = conn.execute("INSERT INTO SyncState VALUES ('big', ?1)", {std::string(1 << 20, 'b')});
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error().to_text().rfind(db::kDiskFullText, 0), 0u) << full.error().to_text();
    EXPECT_EQ(full.error().to_text().find("full"), std::string::npos);

    // A file that cannot be opened where it should be (its folder gone or
    // not writable) says to look at the folder.
    auto nowhere =
        db::Connection::open_file((std::filesystem::path(g.path()).parent_path() / "gone" / "dev.db").string());
    ASSERT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error().to_text().rfind(db::kReadOnlyText, 0), 0u) << nowhere.error().to_text();

    // Every other failure keeps SQLite's text, as the pages and tests know it.
    EXPECT_EQ(db::failure_text(1, "no such table: Contact"), "no such table: Contact");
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

// The rows a connection wrote after a mark, per table, once per write;
// a mark of another connection, or a table no mark was taken for, has none
// to tell.
TEST(Db, RowsWrittenSinceAMark) {
    auto c = db::Connection::open_memory();
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c->exec("CREATE TABLE t (v TEXT); CREATE TABLE u (v TEXT); CREATE TABLE w (v TEXT);"
                        "INSERT INTO t VALUES ('before')")
                    .ok());
    auto start = c->change_mark("t");
    ASSERT_TRUE(start.ok());
    auto start_u = c->change_mark("u");
    ASSERT_TRUE(start_u.ok());
    EXPECT_EQ(c->rows_written_since("t", *start), std::vector<int64_t>{});
    ASSERT_TRUE(c->exec("INSERT INTO t VALUES ('a'); INSERT INTO t VALUES ('b'); INSERT INTO u VALUES ('x');"
                        "INSERT INTO w VALUES ('y')")
                    .ok());
    ASSERT_TRUE(c->exec("UPDATE t SET v = 'c' WHERE rowid = 2; DELETE FROM t WHERE rowid = 1").ok());
    struct Case {
        const char* table;
        db::Connection::ChangeMark since;
        std::optional<std::vector<int64_t>> rows;
    } cases[] = {{"t", *start, std::vector<int64_t>{2, 3, 2, 1}},
                 {"u", *start_u, std::vector<int64_t>{1}},
                 // No mark was ever taken for it: its writes are not kept.
                 {"w", *start, std::nullopt}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.table);
        // The marks taken before any write of either table.
        EXPECT_EQ(c->rows_written_since(k.table, k.since), k.rows);
    }
    auto middle = c->change_mark("t");
    ASSERT_TRUE(c->exec("INSERT INTO t VALUES ('d')").ok());
    EXPECT_EQ(c->rows_written_since("t", *middle), std::vector<int64_t>{4});
    auto other = db::Connection::open_memory();
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(other->rows_written_since("t", *middle).has_value());
}

// However much a connection left open writes, its write log holds the rows
// of the tables marks were taken for only, at most kWriteLogRows of each;
// a mark older than what it holds is answered "unknown" (the caller reads
// its table again).
TEST(Db, TheWriteLogStaysBounded) {
    auto c = db::Connection::open_memory();
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c->exec("CREATE TABLE t (v INTEGER); CREATE TABLE u (v INTEGER)").ok());
    auto start = c->change_mark("t");
    ASSERT_TRUE(start.ok());
    auto insert = [&](const char* table, size_t n) {
        ASSERT_TRUE(c->execute(std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                           "WHERE i < ?1) INSERT INTO ") +
                                   table + " SELECT i FROM n",
                               {static_cast<int64_t>(n)})
                        .ok());
    };
    const size_t bound = db::Connection::kWriteLogRows;

    insert("u", 5000);
    EXPECT_EQ(c->write_log_rows(), 0u);

    insert("t", 3 * bound);
    EXPECT_LE(c->write_log_rows(), bound);
    EXPECT_FALSE(c->rows_written_since("t", *start).has_value());

    // A recent mark is still answered in full.
    auto recent = c->change_mark("t");
    ASSERT_TRUE(recent.ok());
    ASSERT_TRUE(c->exec("INSERT INTO t VALUES (0); UPDATE t SET v = 1 WHERE rowid = 7").ok());
    EXPECT_EQ(c->rows_written_since("t", *recent), (std::vector<int64_t>{static_cast<int64_t>(3 * bound + 1), 7}));
    EXPECT_LE(c->write_log_rows(), bound);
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
