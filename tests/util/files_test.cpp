#include "util/files.hpp"

#include <gtest/gtest.h>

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

}  // namespace
