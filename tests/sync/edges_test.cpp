// The edges the generated convergence runs found, each shrunk to the few
// steps that show it: devices that must end equal whatever their clocks,
// the order of their passes and what the service does with its pages.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "sync_fixture.hpp"

namespace {

// The rows of a table as one text, every column, ordered.
std::string rows_of(synctest::SyncDb& d, const std::string& sql) {
    std::string out;
    auto st = d.conn.prepare(sql);
    EXPECT_TRUE(st.ok()) << sql;
    if (!st.ok()) return out;
    while (true) {
        auto row = st->step();
        if (!row.ok() || !*row) break;
        out += st->text_at(0).value_or("∅") + "\n";
    }
    return out;
}

// Two devices set up at different moments start with the same seeded tags,
// to the last column: else each keeps its own creation time, and the
// devices never agree until someone edits the tags.
TEST(SyncEdges, SeededTagsAreTheSameRowsOnEveryDevice) {
    synctest::TempDir tmp;
    synctest::SyncDb a(tmp.path() / "a");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    synctest::SyncDb b(tmp.path() / "b");
    const std::string sql =
        "SELECT id || '|' || name || '|' || color || '|' || COALESCE(created_at, '∅') || '|' || "
        "COALESCE(updated_at, '∅') || '|' || COALESCE(deleted_at, '∅') FROM Tag ORDER BY id";
    const std::string seeded = rows_of(a, sql);
    EXPECT_NE(seeded, "");
    EXPECT_EQ(seeded, rows_of(b, sql));
}

}  // namespace
