/*
 * Tests files_scheme::serve_from, which turns a request path or URL into a file under the data
 * folder and answers with a status, a content type and the body. Failures (403 for anything that
 * leaves the folder or names the program's private files, 404 for missing, non-file or unreadable
 * targets) carry an empty type and body. The fixture lays out one file of each kind, plus one
 * outside the data folder, in a temporary home. Related helpers are checked alongside:
 * request_path, files::safe_join, media MIME types, creation of the data folder and the driver's
 * @files directive.
 */
#include "app/files_scheme.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "business/media.hpp"
#include "storage/data_dir.hpp"
#include "support/temp_home.hpp"
#include "util/files.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::TempHome;

// Creates missing parent folders first, so callers can name nested paths directly.
void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Besides servable files, the data folder holds private names that must be refused, and
// "outside.png" sits in the home one level above it to test escapes.
class FilesScheme : public ::testing::Test {
protected:
    void SetUp() override {
        base = home.data_dir();
        fs::create_directories(base);
        write_file(base / "avatars/x.png", "PNGDATA");
        write_file(base / "a.JPG", "jpg");
        write_file(base / "noext", "raw");
        write_file(base / ".hidden", "dot");
        write_file(base / "dev.db", "db");
        write_file(base / "dev.db-wal", "wal");
        write_file(base / "boot.log", "log");
        write_file(base / "install_id", "id");
        write_file(base / "startup-error.log", "err");
        write_file(base / "files/device_key", "secret");
        write_file(home.path() / "outside.png", "outside");
    }
    TempHome home;
    fs::path base;
};

// Query and fragment are dropped, and scheme and host are removed from a full URL. The "/files"
// prefix is stripped as long as it repeats, so "/files/files/avatars/x.png" becomes
// "avatars/x.png". Percent escapes are not decoded. A path with no prefix is treated as absolute,
// so "" (read as "/") and "/etc/hosts" are outside and get 403.
TEST_F(FilesScheme, PathRules) {
    struct Case {
        std::string path;
        int status;
        const char* type;
        const char* body;
    } cases[] = {
        {"/files/avatars/x.png", 200, "image/png", "PNGDATA"},
        {"/files/avatars/x.png?v=3", 200, "image/png", "PNGDATA"},
        {"/files/avatars/x.png#frag", 200, "image/png", "PNGDATA"},
        {"files://localhost/files/avatars/x.png?v=1", 200, "image/png", "PNGDATA"},
        {"/files/files/avatars/x.png", 200, "image/png", "PNGDATA"},  // the prefix is removed repeatedly
        {"/files/avatars/./x.png", 200, "image/png", "PNGDATA"},
        {"/files/a.JPG", 200, "image/jpeg", "jpg"},
        {"/files/noext", 200, "application/octet-stream", "raw"},
        {"/files/.hidden", 200, "application/octet-stream", "dot"},
        {"/files/", 404, "", ""},  // the folder itself is no file
        {"/files/avatars", 404, "", ""},
        {"/files/missing.png", 404, "", ""},
        {"/files/a%20b.png", 404, "", ""},  // no percent-decoding
        {"/files/../dev.db", 403, "", ""},
        {"/files/avatars/../../x", 403, "", ""},
        {"/files/../outside.png", 403, "", ""},
        {"/etc/hosts", 403, "", ""},     // no prefix: absolute, outside
        {"", 403, "", ""},               // "/" is outside too
        {"/files/dev.db", 403, "", ""},  // the program's private files
        {"/files/dev.db-wal", 403, "", ""},
        {"/files/boot.log", 403, "", ""},
        {"/files/startup-error.log", 403, "", ""},
        {"/files/install_id", 403, "", ""},
        {"/files/./files/device_key", 403, "", ""},
        {"/files/avatars/../files/device_key", 403, "", ""},
    };
    for (const auto& c : cases) {
        auto r = files_scheme::serve_from(base, c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.content_type, c.type) << c.path;
        EXPECT_EQ(r.body, c.body) << c.path;
    }
}

// An absolute path that lies inside the data folder is served like a relative one.
TEST_F(FilesScheme, AbsolutePathInsideTheDataFolderIsServed) {
    auto r = files_scheme::serve_from(base, (base / "avatars/x.png").string());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "PNGDATA");
}

// The check follows symlinks. A link to a file outside, a folder link leading up, or a link to a
// private file gets 403. A dangling link gets 404. A link whose target stays inside serves the
// target's bytes.
TEST_F(FilesScheme, SymlinksMustNotLeadOutside) {
    fs::create_symlink(home.path() / "outside.png", base / "avatars/link.png");
    fs::create_directory_symlink(home.path(), base / "up");
    fs::create_symlink(base / "dev.db", base / "avatars/db.png");
    fs::create_symlink(base / "avatars/x.png", base / "avatars/inside.png");
    fs::create_symlink(base / "avatars/nothing.png", base / "avatars/dangling.png");
    EXPECT_EQ(files_scheme::serve_from(base, "/files/avatars/link.png").status, 403);
    EXPECT_EQ(files_scheme::serve_from(base, "/files/up/outside.png").status, 403);
    EXPECT_EQ(files_scheme::serve_from(base, "/files/avatars/db.png").status, 403);
    EXPECT_EQ(files_scheme::serve_from(base, "/files/avatars/dangling.png").status, 404);
    auto in = files_scheme::serve_from(base, "/files/avatars/inside.png");
    EXPECT_EQ(in.status, 200);
    EXPECT_EQ(in.body, "PNGDATA");
}

TEST_F(FilesScheme, OneContainmentRuleForStoredKeysAndRequests) {
    // The same relative texts through both users of the rule: a stored key
    // must be plain components (safe_join), a request may hold "." and ".."
    // as long as it stays inside the data folder.
    fs::create_directory_symlink(home.path(), base / "up");
    // b.png exists so "avatars/../b.png" can succeed as a request while being refused as a stored
    // key.
    write_file(base / "b.png", "B");
    struct Case {
        std::string rel;
        bool key_accepted;
        int request_status;
    } cases[] = {
        {"avatars/x.png", true, 200},
        {"avatars/../b.png", false, 200},
        {"avatars/./x.png", false, 200},
        {"avatars//x.png", false, 200},
        {"avatars/../avatars/x.png", false, 200},
        {"../outside.png", false, 403},
        {"avatars/../../outside.png", false, 403},
        {"up/outside.png", false, 403},
        {"/etc/hosts", false, 403},
        {"avatars/missing.png", true, 404},
    };
    // The two columns differ where a text holds ".", ".." or an empty component: safe_join refuses
    // it, while the request is served if it resolves inside.
    for (const auto& c : cases) {
        EXPECT_EQ(files::safe_join(base, c.rel).has_value(), c.key_accepted) << c.rel;
        EXPECT_EQ(files_scheme::serve_from(base, "/files/" + c.rel).status, c.request_status) << c.rel;
    }
}

// Uses the data folder the environment points at, which TempHome sets to home.data_dir().
TEST_F(FilesScheme, ServesBelowTheDataFolderFromTheEnvironment) {
    auto r = files_scheme::serve_files_protocol("/files/avatars/x.png");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "PNGDATA");
    EXPECT_EQ(files_scheme::serve_files_protocol("/files/../outside.png").status, 403);
}

// A FIFO is not a regular file; reading it would wait for a writer, so it must be reported as
// missing.
TEST_F(FilesScheme, FifoIsNotRead) {
    ASSERT_EQ(::mkfifo((base / "avatars/pipe.png").c_str(), 0600), 0);
    EXPECT_EQ(files_scheme::serve_from(base, "/files/avatars/pipe.png").status, 404);
}

// Scheme, host and query are removed and an empty path becomes "/". Percent escapes such as "%2F"
// stay encoded, so they cannot form separators here.
TEST(FilesSchemeRequestPath, TakesOnlyThePath) {
    EXPECT_EQ(files_scheme::request_path("files://localhost/files/a.png?x=1"), "/files/a.png");
    EXPECT_EQ(files_scheme::request_path("files://localhost"), "/");
    EXPECT_EQ(files_scheme::request_path("files://localhost?x"), "/");
    EXPECT_EQ(files_scheme::request_path("/files/a%2F..%2Fb"), "/files/a%2F..%2Fb");
    EXPECT_EQ(files_scheme::request_path(""), "/");
}

// Matching ignores case but not spaces, and only jpg/jpeg, png, gif and webp map to an image type;
// svg and the empty extension get application/octet-stream.
TEST(MediaPaths, MimeFromExt) {
    struct Case {
        const char* ext;
        const char* mime;
    } cases[] = {{"jpg", "image/jpeg"},
                 {"JPG", "image/jpeg"},
                 {"jPeG", "image/jpeg"},
                 {"png", "image/png"},
                 {"gif", "image/gif"},
                 {"webp", "image/webp"},
                 {"svg", "application/octet-stream"},
                 {"", "application/octet-stream"},
                 {"png ", "application/octet-stream"}};
    for (const auto& c : cases) EXPECT_EQ(business::media::mime_from_ext(c.ext), c.mime) << c.ext;
}

// Masking with 0777 keeps only the permission bits: owner read, write and search, nothing for
// group or others.
TEST(MediaPaths, DataDirIsCreatedPrivate) {
    TempHome home;
    auto dir = db::data_dir();
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(*dir, home.data_dir());
    struct stat st {};
    ASSERT_EQ(::stat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(MediaPaths, DataDirFailureText) {
    TempHome home;
    // A regular file under the home at this name stops the data folder from being created.
    write_file(home.path() / "com.tandrel.desktop", "a file where the folder belongs");
    auto dir = db::data_dir();
    ASSERT_FALSE(dir.ok());
    // rfind at position 0 is a prefix test: the error text must begin with "create <folder>: ".
    EXPECT_EQ(dir.error().to_text().rfind("create " + home.data_dir().string() + ": ", 0), 0u) << dir.error().to_text();
}

// Each @files line prints one JSON line with status, type and body length; 8 is the length of
// "WEBP1234", and the query after "?" is ignored.
TEST(FilesSchemeDriver, FilesDirective) {
    TempHome home;
    write_file(home.data_dir() / "avatars/c1.webp", "WEBP1234");
    auto out = testsupport::run_driver(home.path(),
                                       "@files /files/avatars/c1.webp?t=1\n@files /files/../dev.db\n"
                                       "@files /files/dev.db\n@files /files/none.png\n");
    EXPECT_EQ(out,
              "{\"status\":200,\"content_type\":\"image/webp\",\"bytes\":8}\n"
              "{\"status\":403,\"content_type\":\"\",\"bytes\":0}\n"
              "{\"status\":403,\"content_type\":\"\",\"bytes\":0}\n"
              "{\"status\":404,\"content_type\":\"\",\"bytes\":0}\n");
}

}  // namespace
