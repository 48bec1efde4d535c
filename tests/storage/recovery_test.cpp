// Recovery copies: kept privately and atomically under "recovery/" with
// names no key chooses, found again by their key only, bounded in size and
// number.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "storage/recovery.hpp"
#include "support/temp_home.hpp"
#include "util/digest.hpp"

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary home. files() counts the entries in its recovery folder.
class Recovery : public ::testing::Test {
protected:
    size_t files() const {
        size_t n = 0;
        std::error_code ec;
        // The error_code overload makes a missing folder count as zero instead of throwing.
        for (auto it = fs::directory_iterator(dir_ / "recovery", ec); !ec && it != fs::directory_iterator(); ++it) ++n;
        return n;
    }
    testsupport::TempDir dir_{"recovery"};
};

TEST_F(Recovery, KeepsFindsAndDropsByKeyInPrivateFilesNamedByNoKey) {
    // The key contains ../ parts. The checks below confirm that these never become a path, because
    // the file is named by a hash of the key.
    const std::string key = "md:/home/u/../../etc/passwd";
    ASSERT_TRUE(recovery::keep_recovery_copy(dir_.path(), key, "未保存的一行\n").ok());
    auto found = recovery::find_recovery_copy(dir_.path(), key);
    ASSERT_TRUE(found.ok() && found.value().has_value());
    EXPECT_EQ(found.value()->text, "未保存的一行\n");
    EXPECT_EQ(found.value()->key, key);
    // 24 characters is the length of a stamp such as 2024-01-02T03:04:05.000Z.
    EXPECT_EQ(found.value()->saved_at.size(), 24u);
    // One file, inside the folder, 0600 in a 0700 folder, named by the hash only.
    ASSERT_EQ(files(), 1u);
    for (const auto& e : fs::directory_iterator(dir_ / "recovery")) {
        EXPECT_EQ(e.path().filename().string().size(), 64u + 5u) << e.path();
        struct stat st {};
        ASSERT_EQ(stat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    struct stat folder {};
    ASSERT_EQ(stat((dir_ / "recovery").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // Nothing was written at a path spelled out inside the key.
    EXPECT_FALSE(fs::exists("/etc/passwd.json"));
    // Another key finds nothing; a second keep replaces the first.
    EXPECT_FALSE(recovery::find_recovery_copy(dir_.path(), "md:/home/u/a.md").value().has_value());
    ASSERT_TRUE(recovery::keep_recovery_copy(dir_.path(), key, "第二次").ok());
    EXPECT_EQ(recovery::find_recovery_copy(dir_.path(), key).value()->text, "第二次");
    EXPECT_EQ(files(), 1u);
    ASSERT_TRUE(recovery::drop_recovery_copy(dir_.path(), key).ok());
    EXPECT_FALSE(recovery::find_recovery_copy(dir_.path(), key).value().has_value());
    // Dropping a copy that no longer exists still reports success.
    EXPECT_TRUE(recovery::drop_recovery_copy(dir_.path(), key).ok());
}

TEST_F(Recovery, RefusesWhatIsOutOfBoundsAndKeepsAtMostTheNewestCopies) {
    // The cases cover an empty key, a key one byte over the limit, a key exactly at the limit, and
    // text one byte over its limit. Only the key at the limit is kept.
    struct Case {
        std::string key;
        size_t text_bytes;
        bool ok;
    } cases[] = {
        {"", 1, false},
        {std::string(recovery::kMaxRecoveryKeyBytes + 1, 'k'), 1, false},
        {std::string(recovery::kMaxRecoveryKeyBytes, 'k'), 1, true},
        {"form:/contacts/new", recovery::kMaxRecoveryTextBytes + 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recovery::keep_recovery_copy(dir_.path(), c.key, std::string(c.text_bytes, 'x')).ok(), c.ok)
            << c.key.size() << " " << c.text_bytes;
    // Together with the key kept in the cases above, this makes kMaxRecoveryCopies + 6 successful
    // keeps. Only kMaxRecoveryCopies files remain, and the newest key, index kMaxRecoveryCopies +
    // 4, is among them.
    for (size_t i = 0; i < recovery::kMaxRecoveryCopies + 5; ++i)
        ASSERT_TRUE(recovery::keep_recovery_copy(dir_.path(), "form:/n/" + std::to_string(i), "t").ok());
    EXPECT_EQ(files(), recovery::kMaxRecoveryCopies);
    EXPECT_TRUE(recovery::find_recovery_copy(dir_.path(), "form:/n/" + std::to_string(recovery::kMaxRecoveryCopies + 4))
                    .value()
                    .has_value());
}

TEST_F(Recovery, ADamagedCopyIsNoCopy) {
    const std::string key = "md:/d/a.md";
    ASSERT_TRUE(recovery::keep_recovery_copy(dir_.path(), key, "x").ok());
    for (const auto& e : fs::directory_iterator(dir_ / "recovery")) {
        // Owner write permission is added so the file can be reopened for writing and overwritten
        // with truncated JSON.
        fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
        std::FILE* f = std::fopen(e.path().c_str(), "w");
        std::fputs("{\"key\": 1", f);
        std::fclose(f);
    }
    // A copy that cannot be parsed reads as ok with no copy, not as an error.
    auto found = recovery::find_recovery_copy(dir_.path(), key);
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(found.value().has_value());
}

TEST_F(Recovery, KeepsWhatTheInputWasMadeOverBesideItsText) {
    // The fourth argument, base, is stored beside the text and read back unchanged. A keep without
    // it reads back with no base, and a base one byte over kMaxRecoveryBaseBytes is refused.
    ASSERT_TRUE(
        recovery::keep_recovery_copy(dir_.path(), "md:/d/b.md", "改过的", std::string(R"({"size_bytes":3})")).ok());
    auto found = recovery::find_recovery_copy(dir_.path(), "md:/d/b.md");
    ASSERT_TRUE(found.ok() && found.value().has_value());
    EXPECT_EQ(found.value()->base, std::optional<std::string>(R"({"size_bytes":3})"));
    ASSERT_TRUE(recovery::keep_recovery_copy(dir_.path(), "form:/contacts/new", "{}").ok());
    EXPECT_FALSE(recovery::find_recovery_copy(dir_.path(), "form:/contacts/new").value()->base.has_value());
    EXPECT_FALSE(recovery::keep_recovery_copy(dir_.path(), "md:/d/c.md", "x",
                                              std::string(recovery::kMaxRecoveryBaseBytes + 1, 'b'))
                     .ok());
}

// Copies whose file may never open again are found by the kind of their
// key, the latest first, without their text; a file that is not the copy of
// the key it names is passed over.
TEST_F(Recovery, ListsTheCopiesOfAKindLatestFirst) {
    // Each file's time is set explicitly, so the listed order depends on hours_ago and not on how
    // fast the keeps run.
    const auto now = fs::file_time_type::clock::now();
    const struct {
        const char* key;
        std::string text;
        int hours_ago;
    } kept[] = {
        {"md:/d/已删除.md", std::string(1 << 20, 'x'), 2},
        {"form:/contacts/new", "{}", 1},
        {"md:/d/改名前.md", "改过的", 0},
    };
    for (const auto& k : kept) {
        ASSERT_TRUE(recovery::keep_recovery_copy(dir_.path(), k.key, k.text).ok());
        // The path is built the same way keep_recovery_copy names its file, so this sets the time
        // of the copy that was just kept.
        fs::last_write_time(dir_ / "recovery" / (digest::sha256_hex(k.key) + ".json"),
                            now - std::chrono::hours(k.hours_ago));
    }
    // The second argument filters by key prefix. "md:" keeps two of the three copies, newest
    // first: 0 hours ago, then 2 hours ago.
    auto listed = recovery::list_recovery_copies(dir_.path(), "md:");
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 2u);
    EXPECT_EQ(listed.value()[0].key, "md:/d/改名前.md");
    EXPECT_EQ(listed.value()[1].key, "md:/d/已删除.md");
    EXPECT_EQ(listed.value()[1].saved_at.size(), 24u);
    // An empty prefix lists every copy.
    EXPECT_EQ(recovery::list_recovery_copies(dir_.path(), "").value().size(), 3u);
    EXPECT_TRUE(recovery::list_recovery_copies(dir_.path(), "note:").value().empty());
    // A copy's file under another name (copied by hand) is not that key's copy.
    fs::copy_file(dir_ / "recovery" / (digest::sha256_hex("form:/contacts/new") + ".json"),
                  dir_ / "recovery" / "other.json");
    // The copied file holds a key whose hash is not its file name, so it is not listed and the
    // count stays at 3.
    EXPECT_EQ(recovery::list_recovery_copies(dir_.path(), "").value().size(), 3u);
    // No folder yet: nothing kept.
    EXPECT_TRUE(recovery::list_recovery_copies(dir_.path() / "elsewhere", "md:").value().empty());
}

// The end step's answer carries the copies; each well-formed one is kept,
// anything else passed over.
TEST_F(Recovery, KeepsTheCopiesTheEndStepsAnswerCarries) {
    struct Case {
        const char* answer;
        size_t kept;
    } cases[] = {
        {R"({"copies":[{"key":"quick:capture","text":"明天开会"},{"key":"md:/d/a.md","text":"# a","base":"{}"}]})", 2},
        {R"({"copies":[{"key":"","text":"x"},{"key":"form:/a","text":7},{"text":"x"},"x",{"key":"form:/b","text":"y"}]})",
         1},
        {R"({"copies":{}})", 0},
        {"true", 0},
        {"", 0},
        {R"({"copies":[)", 0},
    };
    for (const auto& c : cases) {
        // The folder is removed before each case so that files() counts only what that case kept.
        fs::remove_all(dir_ / "recovery");
        EXPECT_EQ(recovery::keep_copies_of_end_answer(dir_.path(), c.answer), c.kept) << c.answer;
        EXPECT_EQ(files(), c.kept) << c.answer;
    }
    // Of the second case's five entries, those with an empty key, a numeric text, no key or a bare
    // string are skipped, so only form:/b is kept.
    ASSERT_EQ(recovery::keep_copies_of_end_answer(dir_.path(), cases[1].answer), 1u);
    auto md = recovery::find_recovery_copy(dir_.path(), "form:/b");
    ASSERT_TRUE(md.ok() && md.value().has_value());
    EXPECT_EQ(md.value()->text, "y");
}

}  // namespace
