// The web view's own data folders inside the private data folder.
#include "app/web_data.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "storage/db.hpp"
#include "support/temp_home.hpp"
#include "util/files.hpp"

namespace fs = std::filesystem;

namespace {

// Uses lstat, so a link's own mode is read, not its target's; the mask keeps permission, setuid,
// setgid and sticky bits. A failed call leaves st zeroed and returns 0.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// chmod after writing sets the exact mode whatever the umask is; the ASSERT only leaves this
// helper, not the calling test.
void put(const fs::path& p, const std::string& bytes, unsigned mode) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
}

// Reads the whole file as bytes; a missing file yields an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An earlier web-view folder under home is moved into data_dir/webkit and every folder and file in
// it is narrowed to owner-only.
TEST(WebData, EarlierPageStorageMovesInAndBecomesPrivate) {
    testsupport::TempHome home;
    const fs::path data_dir = home.data_dir();
    ASSERT_TRUE(files::create_private_dir(data_dir));
    // What an earlier version's web view left world-readable.
    const fs::path earlier = home.path() / "tandrel";
    put(earlier / "localstorage" / "tandrel_localhost_0.localstorage", "stored-by-the-page", 0644);
    put(earlier / "storage" / "salt", "salt", 0644);
    // Folders made by create_directories follow the umask, so their loose modes are set here by
    // hand.
    ASSERT_EQ(::chmod((earlier / "localstorage").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(earlier.c_str(), 0755), 0);
    // A link inside points out of the folder: its target is not touched.
    put(home.path() / "elsewhere.txt", "x", 0644);
    fs::create_symlink(home.path() / "elsewhere.txt", earlier / "link");

    const auto folders = app::web_data::prepare(data_dir);
    EXPECT_EQ(folders.data, data_dir / "webkit");
    EXPECT_EQ(folders.cache, data_dir / "webkit-cache");
    // symlink_status checks that nothing, not even a dangling link, remains at the earlier path.
    EXPECT_FALSE(fs::exists(fs::symlink_status(earlier)));
    EXPECT_EQ(slurp(folders.data / "localstorage" / "tandrel_localhost_0.localstorage"), "stored-by-the-page");

    // Folders must end as 0700 and files as 0600; elsewhere.txt keeping 0644 shows the link's
    // target was not followed.
    const std::pair<fs::path, unsigned> modes[] = {
        {folders.data, 0700u},
        {folders.data / "localstorage", 0700u},
        {folders.data / "localstorage" / "tandrel_localhost_0.localstorage", 0600u},
        {folders.data / "storage", 0700u},
        {folders.data / "storage" / "salt", 0600u},
        {folders.cache, 0700u},
        {home.path() / "elsewhere.txt", 0644u},
    };
    for (const auto& [p, want] : modes) EXPECT_EQ(mode_of(p), want) << p;
}

// When data_dir/webkit already exists, its contents are kept and tightened, and the earlier folder
// is not moved over it.
TEST(WebData, ExistingFoldersAreTightenedAndAnEarlierCopyIsLeftAlone) {
    testsupport::TempHome home;
    const fs::path data_dir = home.data_dir();
    ASSERT_TRUE(files::create_private_dir(data_dir));
    put(data_dir / "webkit" / "localstorage" / "a.localstorage", "current", 0644);
    put(data_dir / "webkit-cache" / "WebKitCache" / "salt", "s", 0664);
    ASSERT_EQ(::chmod((data_dir / "webkit").c_str(), 0755), 0);
    // Same relative file as the current one, with other contents, to tell which copy survives.
    put(home.path() / "tandrel" / "localstorage" / "a.localstorage", "older", 0644);

    const auto folders = app::web_data::prepare(data_dir);
    EXPECT_EQ(slurp(folders.data / "localstorage" / "a.localstorage"), "current");
    EXPECT_EQ(slurp(home.path() / "tandrel" / "localstorage" / "a.localstorage"), "older");
    const std::pair<fs::path, unsigned> modes[] = {
        {folders.data, 0700u},
        {folders.data / "localstorage" / "a.localstorage", 0600u},
        {folders.cache / "WebKitCache", 0700u},
        {folders.cache / "WebKitCache" / "salt", 0600u},
    };
    for (const auto& [p, want] : modes) EXPECT_EQ(mode_of(p), want) << p;

    // A fresh data folder gets both folders, private.
    testsupport::TempHome fresh;
    // Neither folder exists here, so prepare must create both.
    const auto made = app::web_data::prepare(fresh.data_dir());
    EXPECT_EQ(mode_of(made.data), 0700u);
    EXPECT_EQ(mode_of(made.cache), 0700u);
}

}  // namespace
