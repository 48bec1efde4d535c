// A backup import cut short by a kill: the records made so far are whole,
// the import's record says how far it came, and importing the file again
// finishes it without making anything twice.
#include "backup/import.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "storage/db.hpp"
#include "support/temp_home.hpp"
#include "util/json.hpp"

namespace fs = std::filesystem;

namespace {

const char* const kUser = "local-default";

// Reads a column that must be named n; it stays -1 when no row comes back or the value is null.
int64_t count(db::Connection& c, const char* sql) {
    auto st = c.prepare(sql);
    EXPECT_TRUE(st.ok());
    int64_t n = -1;
    EXPECT_TRUE(db::for_each_row(*st, [&](const db::Statement& row) {
                    auto v = row.opt_integer("n");
                    if (v && *v) n = **v;
                }).ok());
    return n;
}

// 4 tags, 150 contacts each carrying one of them, 150 events ahead with a
// lead time (each event and its reminder one record), 150 interactions.
std::string backup_text() {
    // Contacts name their tag by name, i % 4, not by id, and events and interactions name their
    // contact by nickname. Total records: 4 + 150 + 150 + 150 = 454.
    jsonutil::OJson f{{"exportedAt", "2026-12-01T00:00:00.000Z"}};
    f["tags"] = jsonutil::OJson::array();
    for (int i = 0; i < 4; ++i)
        f["tags"].push_back({{"id", "k-t" + std::to_string(i)}, {"name", "杀标签" + std::to_string(i)}});
    for (const char* k : {"contacts", "events", "interactions"}) f[k] = jsonutil::OJson::array();
    f["actions"] = f["reminders"] = jsonutil::OJson::array();
    for (int i = 0; i < 150; ++i) {
        std::string nick = "杀" + std::to_string(i);
        f["contacts"].push_back({{"id", "k-c" + std::to_string(i)},
                                 {"nickname", nick},
                                 {"tags", {{{"name", "杀标签" + std::to_string(i % 4)}}}}});
        f["events"].push_back({{"id", "k-e" + std::to_string(i)},
                               {"title", "会" + std::to_string(i)},
                               {"type", "meeting"},
                               {"start_at", "2099-01-01T00:00:00.000Z"},
                               {"reminder_lead_minutes", 15},
                               {"contact_nickname", nick}});
        f["interactions"].push_back({{"id", "k-i" + std::to_string(i)},
                                     {"summary", "谈" + std::to_string(i)},
                                     {"occurred_at", "2026-05-01T00:00:00Z"},
                                     {"contact_nickname", nick}});
    }
    return f.dump();
}

TEST(BackupImportKill, ACutShortImportLeavesWholeRecordsAndItsProgress) {
    testsupport::TempDir dir("backup-kill");
    const std::string path = (dir / "dev.db").string();
    ASSERT_TRUE(db::Database::open_at(path).ok());  // made and migrated before the child starts
    const std::string text = backup_text();
    // Each apply call commits at most 100 records: 4 tags and 96 contacts, then 54 contacts and 46
    // events, so the 230th record falls in the third.
    constexpr size_t kBudget = 100;
    constexpr size_t kStopAt = 230;  // inside the third transaction

    // ready tells the parent the child has stopped; nothing is ever written to go, so the child's
    // read blocks until it is killed.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Exit codes 2 and 3 make any exit that is not a kill fail the WIFSIGNALED check.
    if (child == 0) {
        // The importing process: stops mid-transaction and waits to be killed.
        auto database = db::Database::open_at(path);
        auto imp = backup::Import::read(text, kUser);
        if (!database || !imp) ::_exit(2);
        size_t done = 0;
        // Calls with in_phase 0 are not counted; the 230th counted record signals and then waits.
        auto progress = [&](const std::string&, size_t in_phase, size_t) {
            if (in_phase == 0 || ++done < kStopAt) return;
            char c = 1;
            (void)!::write(ready[1], &c, 1);
            (void)!::read(go[0], &c, 1);
        };
        for (;;) {
            // The lock is taken anew for each apply call and held through its transaction.
            auto locked = (*database)->lock();
            auto r = (*imp)->apply(locked.conn(), kBudget, progress);
            // Reaching an error or the end means the stop never happened; the kill must come
            // first.
            if (!r || *r) ::_exit(3);
        }
    }
    char c = 0;
    // Blocks until the child is paused at record 230 with its third transaction still open.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Fork copied the pipes, so all four ends are closed here.
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

    // Reopening after the kill shows only what the first two committed transactions left.
    auto database = db::Database::open_at(path);
    ASSERT_TRUE(database.ok());
    {
        auto locked = (*database)->lock();
        auto& conn = locked.conn();
        // The first two transactions are in, the third is not: 4 tags, 150
        // contacts and 46 events.
        EXPECT_EQ(count(conn, "SELECT COUNT(*) AS n FROM Tag WHERE name LIKE '杀标签%'"), 4);
        EXPECT_EQ(count(conn, "SELECT COUNT(*) AS n FROM Contact WHERE nickname LIKE '杀%'"), 150);
        // No contact lacks a tag link, so each contact went in together with its tags.
        EXPECT_EQ(count(conn,
                        "SELECT COUNT(*) AS n FROM Contact c WHERE nickname LIKE '杀%' AND NOT EXISTS (SELECT 1 FROM "
                        "ContactTag ct WHERE ct.contact_id = c.id)"),
                  0);
        EXPECT_EQ(count(conn, "SELECT COUNT(*) AS n FROM Event WHERE title LIKE '会%'"), 46);
        // Every event came with its lead-time reminder.
        EXPECT_EQ(count(conn,
                        "SELECT COUNT(*) AS n FROM Event e WHERE title LIKE '会%' AND NOT EXISTS (SELECT 1 FROM "
                        "Reminder r WHERE r.event_id = e.id)"),
                  0);
        // Interactions follow the events in order, so none were reached.
        EXPECT_EQ(count(conn, "SELECT COUNT(*) AS n FROM Interaction"), 0);
        // The import's progress mark is a JSON setting: done 200 is the committed records, total
        // 454 is the whole file.
        auto st = conn.prepare("SELECT value FROM Setting WHERE key = 'backup_last_import'");
        ASSERT_TRUE(st.ok());
        std::string value;
        ASSERT_TRUE(db::for_each_row(*st, [&](const db::Statement& row) {
                        auto v = row.opt_text("value");
                        if (v && *v) value = **v;
                    }).ok());
        auto mark = jsonutil::OJson::parse(value);
        EXPECT_EQ(mark["exportedAt"], "2026-12-01T00:00:00.000Z");
        EXPECT_EQ(mark["done"], 200);
        EXPECT_EQ(mark["total"], 454);

        // The same file again: what the cut-short run made is found by its
        // ids, the rest is made, nothing twice.
        auto again = backup::Import::read(text, kUser);
        ASSERT_TRUE(again.ok());
        // Same budget of 100 per call, looping until apply returns true.
        for (;;) {
            auto r = (*again)->apply(conn, kBudget, [](const std::string&, size_t, size_t) {});
            ASSERT_TRUE(r.ok()) << r.error().to_text();
            if (*r) break;
        }
        EXPECT_EQ((*again)->outcome().failed, 0u);
        // The 200 records from the killed run are found by their ids and left unchanged.
        EXPECT_EQ((*again)->outcome().unchanged, 200u);
        EXPECT_EQ(count(conn, "SELECT COUNT(*) AS n FROM Tag WHERE name LIKE '杀标签%'"), 4);
        EXPECT_EQ(count(conn, "SELECT COUNT(*) AS n FROM Contact WHERE nickname LIKE '杀%'"), 150);
        EXPECT_EQ(count(conn, "SELECT COUNT(*) AS n FROM Event WHERE title LIKE '会%'"), 150);
        // Each event's reminder id is built from the event id, so a rerun cannot make a second
        // one.
        EXPECT_EQ(count(conn, "SELECT COUNT(*) AS n FROM Reminder WHERE id LIKE 'auto-rem-k-e%'"), 150);
        EXPECT_EQ(count(conn, "SELECT COUNT(*) AS n FROM Interaction WHERE summary LIKE '谈%'"), 150);
        // A finished import leaves no cut-short mark behind.
        EXPECT_FALSE(backup::last_import_cut_short(conn, kUser)->has_value());
    }
}

}  // namespace
