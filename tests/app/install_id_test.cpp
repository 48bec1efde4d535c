/*
 * Checks the install-id module inside a throwaway home folder: which id strings count as valid,
 * how the install-id file is made once, kept private and read back, where the device key lives,
 * and how the activation ping stores a returned key. TempHome points the data folder at a fresh
 * place, so each test starts with no id or key on disk. The calls run in the order a real start
 * makes them: a read or get_or_create first, then a write or a ping, then a read back.
 */
#include "app/install_ping.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/fake_service.hpp"
#include "support/temp_home.hpp"
#include "util/app_identity.hpp"

namespace {

// Reads the whole file into a string with nothing trimmed, so a trailing newline the test wrote is
// still there to compare.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(InstallId, ValidityRule) {
    EXPECT_TRUE(install_id::is_valid_id("abc-DEF-09"));
    // Exactly 64 characters passes and the 65-character string below fails, so 64 is the length
    // bound.
    EXPECT_TRUE(install_id::is_valid_id(std::string(64, 'a')));
    // Empty, too long, a space, a non-ASCII letter, an underscore and a path-like value all fail;
    // the passing ids use only letters, digits and hyphens.
    for (std::string bad : {std::string(), std::string(65, 'a'), std::string("a b"), std::string("é"),
                            std::string("a_b"), std::string("../x")})
        EXPECT_FALSE(install_id::is_valid_id(bad)) << bad;
}

TEST(InstallId, FileIsMadeOnceAndTrimmedOnRead) {
    testsupport::TempHome home;  // data folder not recorded: application-support folder is used
    auto path = install_id::install_id_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, home.data_dir() / "install_id");
    std::string id = install_id::get_or_create();
    // A freshly made id is 36 characters; the second call returns the same value, so it reads the
    // file instead of making a new id.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(install_id::get_or_create(), id);
    EXPECT_EQ(slurp(*path), id);
    namespace fs = std::filesystem;
    // The file is readable and writable by its owner only; every group and other bit is clear.
    EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    { std::ofstream(*path) << "my-id-1\n"; }
    // A hand-written valid id is returned with its trailing newline trimmed.
    EXPECT_EQ(install_id::get_or_create(), "my-id-1");
    EXPECT_EQ(slurp(*path), "my-id-1\n");  // not rewritten
    { std::ofstream(*path) << "has space"; }
    // An id with a space fails the validity rule, so a new 36-character id replaces the file's
    // contents.
    std::string fresh = install_id::get_or_create();
    EXPECT_EQ(fresh.size(), 36u);
    EXPECT_EQ(slurp(*path), fresh);
}

// The device key has one place, whatever the start has done so far: the
// data folder's private "files" folder.  A key an older version left in
// the data folder itself is read while that place holds none.
TEST(InstallId, TheDeviceKeyLivesInTheFilesFolder) {
    testsupport::TempHome home;
    EXPECT_EQ(install_id::device_key_path(), home.data_dir() / "files" / "device_key");
    // Neither the files folder nor the data folder holds a key yet.
    EXPECT_EQ(install_id::read_existing_device_key(), std::nullopt);
    { std::ofstream(home.data_dir() / "device_key") << "old-key\n"; }
    EXPECT_EQ(install_id::read_existing_device_key(), "old-key");
    install_id::write_device_key("new-key");
    EXPECT_EQ(slurp(home.data_dir() / "files" / "device_key"), "new-key");
    // Once the files folder has a key, that key wins over the older one still left in the data
    // folder.
    EXPECT_EQ(install_id::read_existing_device_key(), "new-key");
    namespace fs = std::filesystem;
    // The files folder is made with full access for its owner and none for anyone else.
    EXPECT_EQ(fs::status(home.data_dir() / "files").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(InstallId, PingStoresOnlyValidKeysWhateverTheStatus) {
    testsupport::TempHome home;
    testsupport::FakeService svc;
    std::string reply = R"({"device_key":"key-1"})";
    // The status stays 500 throughout, yet a valid key in the body is still stored.
    int status = 500;
    svc.on("POST", "/api/activation/ping", [&](const testsupport::RecordedRequest&) {
        return testsupport::FakeAnswer{status, reply};
    });
    std::string body = install_id::ping_body("id-1");
    // The keys come out sorted by name: app_version, install_id, os, platform.
    EXPECT_EQ(body, R"({"app_version":")" + std::string(app_config::kVersion) +
                        R"(","install_id":"id-1","os":"linux","platform":"desktop"})");
    install_id::send_ping(svc.base_url() + "/api/activation/ping", body);
    EXPECT_EQ(install_id::read_existing_device_key(), "key-1");
    EXPECT_EQ(svc.requests().at(0).body, body);
    EXPECT_FALSE(svc.requests().at(0).has_header("user-agent"));

    // An empty key in the reply is not stored, so key-1 stays.
    reply = R"({"device_key":""})";
    install_id::send_ping(svc.base_url() + "/api/activation/ping", body);
    EXPECT_EQ(install_id::read_existing_device_key(), "key-1");

    // With a saved key no request is sent.
    svc.clear_requests();
    EXPECT_EQ(install_id::ensure_device_key_registered(svc.base_url() + "/"), "key-1");
    EXPECT_TRUE(svc.requests().empty());
}

}  // namespace
