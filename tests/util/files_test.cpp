#include "util/files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;

TEST(FilesContainment, IsWithinAppliesDotsLexically) {
    struct Case {
        std::string base, path;
        bool within;
    } cases[] = {
        {"/d", "/d", true},
        {"/d/", "/d", true},
        {"/d", "/d/", true},
        {"/d", "/d/a/b.png", true},
        {"/d", "/d/a/../b.png", true},
        {"/d", "/d/./a", true},
        {"/d", "/d/a/../../d/b", true},  // climbs out and back in
        {"/d", "/d/..", false},
        {"/d", "/d/a/../../x", false},
        {"/d", "/dx/a", false},  // a longer name is not below
        {"/d", "/", false},
        {"/d", "/etc/hosts", false},
        {"/d/e", "/d", false},
        {"/d", "d/a", false},  // relative against absolute
        {"d", "/d/a", false},
        {"d", "d/a", true},
        {".", "a/b", true},
        {".", "a/../..", false},
        {".", "../a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(files::is_within(c.base, c.path), c.within) << c.base << " " << c.path;
}

TEST(FilesContainment, ResolveWithinFollowsLinks) {
    testsupport::TempHome home;
    fs::path base = home.path() / "data";
    fs::create_directories(base / "a");
    fs::create_directories(home.path() / "outside");
    std::ofstream(base / "a" / "x.png") << "x";
    fs::create_directory_symlink(home.path() / "outside", base / "out");
    fs::create_directory_symlink(base / "a", base / "alias");
    fs::create_symlink(home.path() / "outside" / "none", base / "dangling_out");
    struct Case {
        fs::path path;
        std::optional<fs::path> resolved;
    } cases[] = {
        {base / "a" / "x.png", fs::canonical(base) / "a" / "x.png"},
        {base / "alias" / "x.png", fs::canonical(base) / "a" / "x.png"},
        {base / "a" / "new" / "y.png", fs::canonical(base) / "a" / "new" / "y.png"},  // a missing tail
        {base, fs::canonical(base)},
        {base / "out" / "y.png", std::nullopt},
        {base / ".." / "outside", std::nullopt},
        {base / "dangling_out", fs::canonical(base) / "dangling_out"},  // the link itself is not followed
    };
    for (const auto& c : cases) EXPECT_EQ(files::resolve_within(base, c.path), c.resolved) << c.path;
    EXPECT_EQ(files::resolve_within(home.path() / "no-such-folder", home.path() / "no-such-folder" / "a"),
              std::nullopt);
}

// A write killed between its temporary file and the rename leaves
// "{name}.part-{pid}-{random}" ("{name}.part-{pid}" in older versions); the next write of the same file removes those
// of processes that are gone, and nothing else.
TEST(FilesAtomicWrite, RemovesTheStaleTemporariesOfTheSameFile) {
    testsupport::TempHome home;
    const fs::path dir = home.path() / "export";
    fs::create_directories(dir);
    const std::string gone = "2147483646";  // above any process id the system hands out
    auto put = [&](const std::string& name) { std::ofstream(dir / name) << "backup data"; };
    const std::string removed[] = {"out.json.part-" + gone, "out.json.part-" + gone + "-0123abcd"};
    const std::string kept[] = {
        "out.json.part-1",                      // a live process
        "other.json.part-" + gone,              // another file's
        "out.json.part-12ab",                   // not our naming
        "out.json.part-",                       //
        "out.json.partial-" + gone,             //
        "out.json.part-" + gone + "0000",       // more digits than a process id has
        "out.json.part-" + gone + "-0123abcz",  // not a random part of ours
        "out.json.part-" + gone + "-0123abc",   //
        "out.json.part--0123abcd",              // no process id
    };
    for (const auto& n : removed) put(n);
    for (const auto& n : kept) put(n);
    fs::create_directory(dir / ("out.json.part-" + std::to_string(std::stoll(gone) - 1)));  // a folder stays

    ASSERT_TRUE(files::write_private_atomic(dir / "out.json", "new").ok());
    for (const auto& n : removed) EXPECT_FALSE(fs::exists(dir / n)) << n;
    for (const auto& n : kept) EXPECT_TRUE(fs::exists(dir / n)) << n;
    EXPECT_TRUE(fs::is_directory(dir / ("out.json.part-" + std::to_string(std::stoll(gone) - 1))));
    std::ifstream f(dir / "out.json");
    std::string got;
    f >> got;
    EXPECT_EQ(got, "new");
}

// The temporary file is the writer's own: a file another user planted at a
// name the writer might use (the process id alone, as it once was) is
// neither written nor renamed into place, and the result is private.
TEST(FilesAtomicWrite, NeverWritesThroughAPlantedTemporary) {
    testsupport::TempHome home;
    const fs::path dir = home.path() / "shared";
    fs::create_directories(dir);
    const fs::path target = dir / "tandrel-export.json";
    const fs::path planted = dir / ("tandrel-export.json.part-" + std::to_string(::getpid()));
    std::ofstream(planted) << "planted";
    fs::permissions(planted, fs::perms(0666));

    auto file = files::PrivateAtomicFile::open(target);
    ASSERT_TRUE(file.ok()) << file.error().to_text();
    ASSERT_TRUE(file->write("backup").ok());
    ASSERT_TRUE(file->commit().ok());

    std::string got;
    std::ifstream(target) >> got;
    EXPECT_EQ(got, "backup");
    struct stat st {};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    std::string left;
    std::ifstream(planted) >> left;
    EXPECT_EQ(left, "planted");
    // Nothing of the write is left beside the target and the planted file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

}  // namespace
