// A backup file holding a record nested a million levels deep:
// the import reads the file, refuses that record with a logged reason and
// imports the others; nothing overflows the stack.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/import.hpp"
#include "storage/db.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;

namespace {

// The second event's title is the deep array; the first and third must still import.
TEST(BackupDeepRecord, IsRefusedAndTheOthersImport) {
    testsupport::TempDir dir("backup-deep");
    auto database = db::Database::open_at((dir / "dev.db").string());
    ASSERT_TRUE(database.ok()) << database.error().to_text();
    // One million '[' then one million ']': two megabytes of nesting, far past the 64-level limit.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    const std::string event = R"({"type":"meeting","start_at":"2099-01-01T00:00:00.000Z","title":)";
    const std::string text = R"({"exportedAt":"2026-12-01T00:00:00.000Z","tags":[],"contacts":[{"nickname":"Ann"}],)"
                             R"("events":[)" +
                             event + R"("first"},)" + event + deep + "}," + event +
                             R"("third"}],"interactions":[],"actions":[],"reminders":[]})";
    // The refusal reason is only seen in the log on stderr, captured here.
    testing::internal::CaptureStderr();
    auto imp = backup::Import::read(text, "local-default");
    ASSERT_TRUE(imp.ok()) << imp.error().to_text();
    EXPECT_FALSE((*imp)->bad_file());
    // Reading counts all three events and skips none, so the deep record is refused only when
    // applied.
    EXPECT_EQ((*imp)->counts().events, 3u);
    EXPECT_EQ((*imp)->counts().skipped, 0u);
    {
        auto locked = (*database)->lock();
        // apply handles up to 100 records per call and returns true once all are done.
        for (;;) {
            auto r = (*imp)->apply(locked.conn(), 100, [](const std::string&, size_t, size_t) {});
            ASSERT_TRUE(r.ok()) << r.error().to_text();
            if (*r) break;
        }
        EXPECT_EQ(*locked.conn().query_int("SELECT COUNT(*) FROM Event WHERE title IN ('first', 'third')"), 2);
        EXPECT_EQ(*locked.conn().query_int("SELECT COUNT(*) FROM Event"), 2);
        EXPECT_EQ(*locked.conn().query_int("SELECT COUNT(*) FROM Contact WHERE nickname = 'Ann'"), 1);
    }
    auto outcome = (*imp)->outcome();
    // failed counts the one refused event; refused names its list and its index, 1 being the
    // second event.
    EXPECT_EQ(outcome.failed, 1u);
    ASSERT_EQ(outcome.refused.size(), 1u);
    EXPECT_EQ(outcome.refused[0].list, "events");
    EXPECT_EQ(outcome.refused[0].index, 1u);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[backup] import: events[1] refused: nested deeper than 64 levels"), std::string::npos) << log;
}

}  // namespace
