/*
 * Drives the media code from both ends: pure helpers for data URL decoding, MIME extensions,
 * digests, path joining and key layout are called directly, while avatar upload, read and delete
 * go through the command dispatcher against an app whose database and data folder live in a
 * temporary home. A fake service records what a linked account's upload and the avatar backfill
 * send, and a second service feeds pulled rows whose storage keys point outside the program's
 * layout. Most file checks compare the data folder and a folder outside it before and after, byte
 * for byte, so a stray write, read or removal shows up.
 */
#include "business/media.hpp"
#include "util/digest.hpp"
#include "util/files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/files_scheme.hpp"
#include "commands/dispatch.hpp"
#include "storage/avatar_files.hpp"
#include "storage/install_id.hpp"
#include "support/command_call.hpp"
#include "support/fake_service.hpp"
#include "support/temp_home.hpp"
#include "sync/config.hpp"
#include "util/base64.hpp"
#include "util/tasks.hpp"

namespace {

namespace fs = std::filesystem;
namespace media = business::media;
using testsupport::FakeAnswer;
using testsupport::FakeService;
using testsupport::RecordedRequest;

// Each row gives an input and either the bytes and MIME type wanted or the exact error text; an
// empty error means success is expected. Surrounding spaces and a newline are trimmed, the "data:"
// prefix is matched in lower case only, and a missing comma is malformed. The percent form decodes
// hex pairs in either case and leaves a "%" without two usable characters as it is, so "%4" and
// "%zz" stay; "%+a" comes out as byte 10, a newline. An empty base64 payload with no type gives
// empty bytes and an empty MIME.
TEST(MediaDataUrl, DecodingTable) {
    // The error text is the decoder's own: for "QU=D" it names offset 2, the zero-based place of
    // the "=" inside the payload, and "QUJ" fails for three characters with no padding.
    struct Case {
        std::string in;
        std::string bytes;
        std::string mime;
        std::string error;
    } cases[] = {
        {"  data:image/png;base64,QUJD \n", "ABC", "image/png", ""},
        {"DATA:image/png;base64,QUJD", "", "", "expected data URL"},
        {"data:image/png;base64", "", "", "malformed data URL"},
        {"data:image/png;base64,QUJ", "", "", "Invalid padding"},
        {"data:image/png;base64,QU=D", "", "", "Invalid symbol 61, offset 2."},
        {"data:image/svg+xml,%3Csvg%3E%zz%+a", "<svg>%zz\n", "image/svg+xml", ""},
        {"data:;base64,", "", "", ""},
        {"data:image/png,%ff", "\xEF\xBF\xBD", "image/png", ""},
        // "%" before a whole non-ASCII character stays as it is
        {"data:text/plain,%\xC3\xA9", "%\xC3\xA9", "text/plain", ""},
        {"data:text/plain,a%\xC3\xA9%41",
         "a%\xC3\xA9"
         "A",
         "text/plain", ""},
        // two bytes that are part of a longer character read as "00"
        {"data:text/plain,%\xE4\xB8\xADx", std::string("\0\xEF\xBF\xBDx", 5), "text/plain", ""},
        {"data:text/plain,%\xE4\xB8", std::string("\0", 1), "text/plain", ""},
        // one broken sequence, one replacement
        {"data:text/plain,\xE4\xB8x", "\xEF\xBF\xBDx", "text/plain", ""},
        {"data:text/plain,%E4%B8x", "\xEF\xBF\xBDx", "text/plain", ""},
        {"data:text/plain,%F0%9F%98!", "\xEF\xBF\xBD!", "text/plain", ""},
        {"data:text/plain,%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "text/plain", ""},
        {"data:text/plain,%e4%b8%ad%C3%A9", "\xE4\xB8\xAD\xC3\xA9", "text/plain", ""},
        {"data:text/plain,%4", "%4", "text/plain", ""},
    };
    for (const auto& c : cases) {
        // A byte that cannot begin or continue a character becomes one replacement sequence; a
        // cut-off multi-byte sequence, raw or percent-encoded, becomes one replacement as a whole,
        // while "%ED%A0%80" gives one replacement per byte.
        auto r = media::decode_data_url(c.in);
        if (!c.error.empty()) {
            ASSERT_FALSE(r.ok()) << c.in;
            EXPECT_EQ(r.error().to_text(), c.error) << c.in;
        } else {
            // On success the decoder's error text is streamed only to explain a failed assertion.
            ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().to_text();
            EXPECT_EQ(r->bytes, c.bytes) << c.in;
            EXPECT_EQ(r->mime, c.mime) << c.in;
        }
    }
    // The MIME map is exact: "image/jpg" is known, while "image/PNG" in upper case falls to the
    // "bin" fallback.
    EXPECT_EQ(media::extension_for_mime("image/jpg"), "jpg");
    EXPECT_EQ(media::extension_for_mime("image/PNG"), "bin");
    // The digest is given as lower-case hex of the raw bytes, the form the upload answer reports.
    EXPECT_EQ(digest::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// safe_join answers a path only for a relative key of plain segments that stays inside the base.
// Refused here: empty, absolute, "..", ".", an empty segment from "//", a NUL inside (the six-byte
// string keeps it), a backslash form, and a path through u1/escape, a link to a folder outside the
// data folder.
TEST(MediaSafeJoin, RefusesKeysThatLeaveTheDataFolder) {
    testsupport::TempHome home;
    fs::path base = home.path() / "data";
    fs::create_directories(base / "u1");
    fs::create_directories(home.path() / "outside");
    fs::create_symlink(home.path() / "outside", base / "u1" / "escape");
    // A plain nested key joins to base / key even though its folders do not exist yet.
    EXPECT_EQ(files::safe_join(base, "u1/avatar/contact/c1/x.png"), base / "u1/avatar/contact/c1/x.png");
    for (std::string bad : {std::string(""), std::string("/etc/passwd"), std::string("../x"), std::string("u1/../../x"),
                            std::string("u1/./x"), std::string("u1//x"), std::string("u1/x\0y", 6),
                            std::string("u1/escape/secret.png"), std::string("u1\\..\\x")})
        EXPECT_FALSE(files::safe_join(base, bad).has_value()) << bad;
}

// Each test gets a fresh temporary home, a database file in its data folder, a two-thread task
// pool and one contact c1 of local-default; png holds eight header bytes, given with an explicit
// length, and filler.
struct MediaFixture : ::testing::Test {
    testsupport::TempHome home;
    platform::App app;
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

    void SetUp() override {
        // The data folder is made first so the database file can be opened inside it.
        fs::create_directories(home.data_dir());
        auto database = db::Database::open_at((home.data_dir() / "dev.db").string());
        ASSERT_TRUE(database.ok()) << database.error().to_text();
        app.database = *database;
        app.pool = std::make_shared<tasks::Pool>(2);
        auto locked = app.db().lock();
        // The contact's time columns take placeholder text; only its id and owner matter to the
        // media tests.
        ASSERT_TRUE(locked.conn()
                        .execute("INSERT INTO Contact (id, user_id, nickname, importance, last_interaction_at, "
                                 "created_at, updated_at) VALUES ('c1','local-default','张三','low','x','x','x')")
                        .ok());
    }

    // Runs one named command with JSON arguments through the dispatcher and answers its outcome:
    // ok, value and error text.
    dispatch::Outcome call(const char* name, nlohmann::json args) {
        return testsupport::call_command(app, name, std::move(args));
    }
};

TEST_F(MediaFixture, AvatarRoundTrip) {
    std::string url = "data:image/png;base64," + base64::encode(png);
    // The upload answer carries the media row and the data URL that was stored.
    auto up = call("upload_avatar", {{"user_id", "local-default"}, {"contact_id", "c1"}, {"data_url", url}});
    ASSERT_TRUE(up.ok) << up.error;
    std::string key = up.value["media"]["storage_key"];
    // The key has the form local-default/avatar/contact/c1/<name>.png, its extension taken from
    // the MIME.
    EXPECT_EQ(key.rfind("local-default/avatar/contact/c1/", 0), 0u);
    EXPECT_EQ(key.substr(key.size() - 4), ".png");
    // file_path maps a key to its place under the data folder; value_or(key) falls back to the key
    // itself as a relative path.
    fs::path file = home.data_dir() / avatar_files::file_path(key).value_or(key);
    ASSERT_TRUE(fs::exists(file));
    // Once masked with perms::all, the file's mode is owner read and write only.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Every folder from the data folder down to the picture is private.
    for (fs::path p = file.parent_path(); p != home.data_dir(); p = p.parent_path())
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
    EXPECT_EQ(up.value["data_url"], url);
    // Size and digest describe the decoded bytes, not the base64 text.
    EXPECT_EQ(up.value["media"]["size_bytes"], png.size());
    EXPECT_EQ(up.value["media"]["sha256"], digest::sha256_hex(png));

    // Both readers rebuild the same data URL from the file on disk.
    auto got = call("get_avatar", {{"user_id", "local-default"}, {"contact_id", "c1"}});
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.value, url);
    std::string media_id = up.value["media"]["id"];
    EXPECT_EQ(call("get_media_data_url", {{"media_id", media_id}}).value, url);
    auto listed =
        call("list_media_by_owner",
             {{"user_id", "local-default"}, {"kind", "avatar"}, {"owner_type", "contact"}, {"owner_id", "c1"}});
    ASSERT_EQ(listed.value.size(), 1u);

    // Delete removes the file, turns the row's data URL into JSON null and clears the contact's
    // avatar_storage_key.
    ASSERT_TRUE(call("delete_avatar", {{"user_id", "local-default"}, {"contact_id", "c1"}}).ok);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(call("get_media_data_url", {{"media_id", media_id}}).value, nullptr);
    {
        // The lock lives only inside this block, so it is released before the next command runs.
        auto locked = app.db().lock();
        EXPECT_EQ(*locked.conn().query_int("SELECT COUNT(*) FROM Contact WHERE id='c1' AND avatar_storage_key IS NULL"),
                  1);
    }

    // A new upload makes the same row live again with a new file.
    auto again = call("upload_avatar", {{"user_id", "local-default"}, {"contact_id", "c1"}, {"data_url", url}});
    ASSERT_TRUE(again.ok) << again.error;
    // Uploading again reuses the deleted row's id instead of adding a row.
    EXPECT_EQ(again.value["media"]["id"], media_id);
    // The new file gets a fresh key, so the deleted key is not reused.
    EXPECT_NE(again.value["media"]["storage_key"], key);
    EXPECT_EQ(call("get_media_data_url", {{"media_id", media_id}}).value, url);
}

TEST_F(MediaFixture, AvatarDataUrlTypeFollowsTheExtensionInAnyCase) {
    // A picture stored as ….JPG is a JPEG like ….jpg; an extension the
    // picture table does not know (svg included) is plain bytes.
    const std::string dir = "local-default/avatar/contact/";
    // Each case writes png at the key's own path and inserts a row whose mime column says
    // image/png for every case, so the data URL's type can only come from the key's extension,
    // matched without regard to case.
    struct Case {
        std::string contact, filename, type;
    } cases[] = {
        {"k1", dir + "k1/6ba7b810-9dad-11d1-80b4-00c04fd430c8.JPG", "image/jpeg"},
        {"k2", dir + "k2/6ba7b811-9dad-11d1-80b4-00c04fd430c8.jpeg", "image/jpeg"},
        {"k3", dir + "k3/6ba7b812-9dad-11d1-80b4-00c04fd430c8.Png", "image/png"},
        {"k4", dir + "k4/6ba7b813-9dad-11d1-80b4-00c04fd430c8.GIF", "image/gif"},
        {"k5", dir + "k5/6ba7b814-9dad-11d1-80b4-00c04fd430c8.WebP", "image/webp"},
        {"k6", dir + "k6/6ba7b815-9dad-11d1-80b4-00c04fd430c8.svg", "application/octet-stream"},
        {"k7", dir + "k7/6ba7b816-9dad-11d1-80b4-00c04fd430c8.bin", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        fs::create_directories(home.data_dir() / dir / c.contact);
        { std::ofstream(home.data_dir() / c.filename, std::ios::binary) << png; }
        // One lock per row, ended with each pass so the command loop below runs with the database
        // unlocked.
        auto locked = app.db().lock();
        // ?1 fills both id and owner_id with the contact name, ?2 both storage_key and filename.
        ASSERT_TRUE(locked.conn()
                        .execute("INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime, storage_key, "
                                 "filename) VALUES (?1,'local-default','avatar','contact',?1,'image/png',?2,?2)",
                                 {c.contact, c.filename})
                        .ok());
    }
    for (const auto& c : cases) {
        auto got = call("get_avatar", {{"user_id", "local-default"}, {"contact_id", c.contact}});
        ASSERT_TRUE(got.ok) << c.filename << ": " << got.error;
        EXPECT_EQ(got.value, "data:" + c.type + ";base64," + base64::encode(png)) << c.filename;
    }
}

// No user id chooses a folder (a login answer's id may be any safe-looking
// name, one of the program's own folders among them): a picture lies in the
// avatars folder, under a name the program gives the user, and is shown and
// served from there.  A picture an earlier version stored at its key's own
// path is still shown, served and removed.
TEST_F(MediaFixture, NoUserIdChoosesAFolder) {
    const std::string url = "data:image/png;base64," + base64::encode(png);
    {
        auto locked = app.db().lock();
        // A user 'recovery' is added before uploading for it.
        ASSERT_TRUE(locked.conn().execute("INSERT INTO User (id, updated_at) VALUES ('recovery', 'x')").ok());
    }
    auto up = call("upload_avatar", {{"user_id", "recovery"}, {"contact_id", "c1"}, {"data_url", url}});
    ASSERT_TRUE(up.ok) << up.error;
    const std::string key = up.value["media"]["storage_key"];
    EXPECT_EQ(key.rfind("recovery/avatar/contact/c1/", 0), 0u) << key;
    // The user id appears in the key, yet no folder of that name is made under the data folder.
    EXPECT_FALSE(fs::exists(home.data_dir() / "recovery"));
    auto place = avatar_files::file_path(key);
    ASSERT_TRUE(place.has_value());
    // The file lies under avatars/u… and its path never holds the user id.
    EXPECT_EQ(place->rfind("avatars/u", 0), 0u) << *place;
    EXPECT_EQ(place->find("recovery"), std::string::npos) << *place;
    EXPECT_TRUE(fs::is_regular_file(home.data_dir() / *place)) << *place;
    EXPECT_EQ(call("get_avatar", {{"user_id", "recovery"}, {"contact_id", "c1"}}).value, url);

    // A key in the older layout, with its file written at the key's own path.
    const std::string earlier = "local-default/avatar/contact/c2/6ba7b810-9dad-11d1-80b4-00c04fd430c8.png";
    fs::create_directories((home.data_dir() / earlier).parent_path());
    { std::ofstream(home.data_dir() / earlier, std::ios::binary) << png; }
    {
        auto locked = app.db().lock();
        ASSERT_TRUE(locked.conn()
                        .execute("INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime, storage_key) "
                                 "VALUES ('old','local-default','avatar','contact','c2','image/png',?1)",
                                 {earlier})
                        .ok());
    }
    EXPECT_EQ(call("get_media_data_url", {{"media_id", "old"}}).value, url);
    // presence finds the file at that older path.
    EXPECT_EQ(avatar_files::presence(earlier), avatar_files::Presence::present);

    for (const auto& shown : {key, earlier}) {
        // The files scheme serves both layouts; the ?v=1 query does not change which file is
        // served.
        auto served = files_scheme::serve_from(home.data_dir(), "files://localhost/files/" + shown + "?v=1");
        EXPECT_EQ(served.status, 200) << shown;
        EXPECT_EQ(served.body, png) << shown;
    }
    // Deleting the older row removes its file at the key's own path.
    ASSERT_TRUE(call("delete_media", {{"media_id", "old"}}).ok);
    EXPECT_FALSE(fs::exists(home.data_dir() / earlier));
}

// Each refused upload must answer its exact message. The limit is 2097152 bytes, 2 × 1024 × 1024,
// counted on decoded bytes: one more fails with both numbers in the text, and exactly the limit
// succeeds below. A contact or user id that could climb out of the folder is refused.
TEST_F(MediaFixture, UploadFailures) {
    struct Case {
        std::string user, contact, url, error;
    } cases[] = {
        {"local-default", "c1", "data:text/plain,hi", "unsupported mime: text/plain"},
        {"local-default", "c1", "data:image/png;base64,", "empty payload"},
        {"local-default", "c1", "data:image/png;base64," + base64::encode(std::string(2097153, 'x')),
         "avatar too large (2097153 > 2097152)"},
        {"local-default", "../c1", "data:image/png;base64,QUJD", "invalid contact id for an avatar path"},
        {"..", "c1", "data:image/png;base64,QUJD", "invalid user id for an avatar path"},
    };
    for (const auto& c : cases) {
        auto out = call("upload_avatar", {{"user_id", c.user}, {"contact_id", c.contact}, {"data_url", c.url}});
        ASSERT_FALSE(out.ok);
        EXPECT_EQ(out.error, c.error);
    }
    auto exact =
        call("upload_avatar", {{"user_id", "local-default"},
                               {"contact_id", "c1"},
                               {"data_url", "data:image/png;base64," + base64::encode(std::string(2097152, 'x'))}});
    // The limit is inclusive: a payload of exactly 2097152 decoded bytes is accepted.
    EXPECT_TRUE(exact.ok) << exact.error;
}

TEST_F(MediaFixture, HostileStoredKeysAreNeverReadOrDeleted) {
    // A file outside the data folder that stored keys try to reach.
    fs::path victim = home.path() / "victim.txt";
    { std::ofstream(victim) << "keep me"; }
    {
        auto locked = app.db().lock();
        // m1's key is the absolute path of the outside file.
        ASSERT_TRUE(
            locked.conn()
                .execute("INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime, storage_key, filename) "
                         "VALUES ('m1','local-default','avatar','contact','c9','image/png',?1,?1)",
                         {victim.string()})
                .ok());
        // m2's key climbs out with "../" to the same file.
        ASSERT_TRUE(
            locked.conn()
                .execute(
                    "INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime, storage_key, filename) "
                    "VALUES ('m2','local-default','avatar','contact','c8','image/png','../victim.txt','../victim.txt')")
                .ok());
    }
    // Both readers answer null for such keys instead of reading the file.
    EXPECT_EQ(call("get_media_data_url", {{"media_id", "m1"}}).value, nullptr);
    EXPECT_EQ(call("get_avatar", {{"user_id", "local-default"}, {"contact_id", "c8"}}).value, nullptr);
    // Both deletes still succeed, and the outside file survives them.
    EXPECT_TRUE(call("delete_media", {{"media_id", "m1"}}).ok);
    EXPECT_TRUE(call("delete_avatar", {{"user_id", "local-default"}, {"contact_id", "c8"}}).ok);
    EXPECT_TRUE(fs::exists(victim));
}

// With server_url and access_token in the config, an upload also sends one multipart POST to
// /api/media carrying the bearer token.
TEST_F(MediaFixture, LinkedAccountUploadsTheBytes) {
    FakeService svc;
    svc.on("POST", "/api/media", [](const RecordedRequest&) { return FakeAnswer{200, "{}"}; });
    {
        auto locked = app.db().lock();
        ASSERT_TRUE(cloud_sync::config::set(locked.conn(), "server_url", svc.base_url()).ok());
        ASSERT_TRUE(cloud_sync::config::set(locked.conn(), "access_token", "tok").ok());
    }
    auto up = call("upload_avatar", {{"user_id", "local-default"},
                                     {"contact_id", "c1"},
                                     {"data_url", "data:image/jpg;base64," + base64::encode(png)}});
    ASSERT_TRUE(up.ok) << up.error;
    // The MIME is stored as sent, "image/jpg", not rewritten to another form.
    EXPECT_EQ(up.value["media"]["mime"], "image/jpg");
    auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok");
    // Parts are keyed by name; operator[] makes an empty part for a missing name, so an absent
    // part fails the checks below instead of crashing.
    std::map<std::string, testsupport::RecordedRequest::Part> parts;
    for (auto& p : reqs[0].parts) parts[p.name] = p;
    EXPECT_EQ(parts["kind"].data, "avatar");
    EXPECT_EQ(parts["owner_type"].data, "contact");
    EXPECT_EQ(parts["owner_id"].data, "c1");
    // The file part's name takes its extension from the MIME, jpg here.
    EXPECT_EQ(parts["file"].filename, "avatar.jpg");
    EXPECT_EQ(parts["file"].content_type, "image/jpg");
    EXPECT_EQ(parts["file"].data, png);
}

// Old pictures are copied from a legacy folder into the data folder: a.png, absent there, is
// copied; b.png, already present, keeps its current bytes; the folder link "link" is not followed,
// so nothing named link appears.
TEST(MediaLegacy, CopiesWithoutOverwritingOrFollowingLinks) {
    testsupport::TempHome home;
    fs::path legacy = home.path() / "Tandrel" / "avatars";
    fs::create_directories(legacy / "u" / "avatar");
    { std::ofstream(legacy / "u" / "avatar" / "a.png") << "old"; }
    { std::ofstream(legacy / "u" / "avatar" / "b.png") << "legacy"; }
    fs::create_directories(home.path() / "secret");
    { std::ofstream(home.path() / "secret" / "s.txt") << "s"; }
    fs::create_directory_symlink(home.path() / "secret", legacy / "link");
    fs::create_directories(home.data_dir() / "u" / "avatar");
    { std::ofstream(home.data_dir() / "u" / "avatar" / "b.png") << "current"; }

    media::migrate_legacy_avatars();
    std::ifstream a(home.data_dir() / "u" / "avatar" / "a.png"), b(home.data_dir() / "u" / "avatar" / "b.png");
    std::string sa, sb;
    // Reading with >> takes one word, enough for these one-word files.
    a >> sa;
    b >> sb;
    EXPECT_EQ(sa, "old");
    EXPECT_EQ(sb, "current");
    EXPECT_FALSE(fs::exists(home.data_dir() / "link"));
}

}  // namespace

#include "sync/pull.hpp"
#include "util/uuid.hpp"

namespace {

// Backfill asks the service only for rows whose keys fit the program's layout: m1 gets its bytes,
// while m2, which climbs out, and m3, an absolute path, are neither requested nor written.
TEST_F(MediaFixture, BackfillFetchesMissingFilesInsideTheDataFolderOnly) {
    FakeService svc;
    svc.on_prefix("GET", "/api/media/", [](const RecordedRequest&) { return FakeAnswer{200, "BYTES"}; });
    {
        auto locked = app.db().lock();
        for (auto [id, key] :
             {std::pair{"m1", "local-default/avatar/contact/c1/6ba7b810-9dad-11d1-80b4-00c04fd430c8.png"},
              std::pair{"m2", "../escape.png"}, std::pair{"m3", "/tmp/abs.png"}})
            ASSERT_TRUE(locked.conn()
                            .execute("INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime, storage_key) "
                                     "VALUES (?1,'local-default','avatar','contact','c1','image/png',?2)",
                                     {id, key})
                            .ok());
        // Backfill runs with the lock held, on the locked connection.
        cloud_sync::backfill_avatar_bytes(locked.conn(), svc.base_url(), "tok");
    }
    const fs::path fetched =
        home.data_dir() /
        *avatar_files::file_path("local-default/avatar/contact/c1/6ba7b810-9dad-11d1-80b4-00c04fd430c8.png");
    std::ifstream f(fetched);
    std::string got;
    f >> got;
    EXPECT_EQ(got, "BYTES");
    // The fetched file and every folder made for it are private.
    EXPECT_EQ(fs::status(fetched).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Every folder made on the way to the fetched file is owner-only too.
    for (fs::path p = fetched.parent_path(); p != home.data_dir(); p = p.parent_path())
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
    auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // The download path is built from the media id, not from the stored key.
    EXPECT_EQ(reqs[0].path, "/api/media/m1/blob");
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok");
    // Nothing lands one level above the data folder, where m2's key points.
    EXPECT_FALSE(fs::exists(home.path() / "escape.png"));
}

// The avatar step of one pass has one deadline: a service that stalls every
// download holds the pass (and a login's first pass) until then, not for a
// full time-out per picture; what is left waits for the next pass.
TEST_F(MediaFixture, BackfillStopsAtThePassDeadline) {
    // Every download answer is set up to stall, while three rows wait for their bytes.
    FakeService svc;
    svc.on_prefix("GET", "/api/media/", [](const RecordedRequest&) {
        return FakeAnswer{200, "BYTES", "application/octet-stream", 1500, {}};
    });
    {
        auto locked = app.db().lock();
        for (const char* id : {"m1", "m2", "m3"})
            ASSERT_TRUE(locked.conn()
                            .execute("INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime, storage_key) "
                                     "VALUES (?1,'local-default','avatar','contact','c1','image/png',?2)",
                                     {std::string(id), "local-default/avatar/contact/c1/" + uuid::v4() + ".png"})
                            .ok());
    }
    testing::internal::CaptureStderr();
    {
        auto locked = app.db().lock();
        // The deadline is 300 ms from now for the whole avatar step, not per picture.
        cloud_sync::backfill_avatar_bytes(locked.conn(), svc.base_url(), "tok",
                                          std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
    }
    std::string log = testing::internal::GetCapturedStderr();
    // At most one download may start before the step gives up and logs that the rest waits.
    EXPECT_LE(svc.requests().size(), 1u);
    EXPECT_NE(log.find("avatar backfill: out of time, the rest waits for the next pass"), std::string::npos) << log;
}

}  // namespace

#include "storage/avatar_files.hpp"
#include "support/hostile_service.hpp"

namespace {

// Keys a hostile service, backup file or hand-edited row may carry.  Each
// goes through the pull (rows kept, bytes never written), the two readers
// (null) and the two deletes (nothing outside the avatars folder removed).
// "s1" has its avatar folder replaced by a link to a folder outside the data
// folder; "s2"'s avatar file is a link to the database.
const std::string kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Built once on first call and shared by the tests below. The layout these keys break is
// <user>/avatar/contact/<contact>/<uuid>.<ext>: database files and their journals, files outside
// any user folder, hidden names, extra or missing segments, a missing, empty or wrong extension, a
// name that is no UUID, climbs with "..", absolute paths, backslashes and look-alike characters.
// The s1 and s2 keys have the layout's shape and reach outside only through the links HostileKeys
// makes.
const std::vector<std::string>& hostile_keys() {
    static const std::vector<std::string> keys = {
        "dev.db",
        "dev.db-journal",
        "dev.db-wal",
        "victim.txt",
        ".config/autostart/update.desktop",
        "local-default/.hidden",
        "local-default/avatar/contact/c1/.hidden.png",
        "local-default/avatar/contact/c1/sub/" + kUuid + ".png",
        "x/local-default/avatar/contact/c1/" + kUuid + ".png",
        "local-default/avatar/contact/c1/" + kUuid + ".png/x",
        "local-default/avatar/contact/c1/" + kUuid + ".png/",
        "local-default//avatar/contact/c1/" + kUuid + ".png",
        "local-default/avatar/contact/c1/" + kUuid,
        "local-default/avatar/contact/c1/" + kUuid + ".",
        "local-default/avatar/contact/c1/" + kUuid + ".png.db",
        "local-default/avatar/contact/c1/not-a-uuid.png",
        "../victim.txt",
        "local-default/avatar/contact/../../dev.db",
        "local-default/avatar/contact/c1/../../../../dev.db",
        "local-default/avatar/contact/../" + kUuid + ".png",
        "/tmp/" + kUuid + ".png",
        "//dev.db",
        "local-default\\avatar\\contact\\c1\\" + kUuid + ".png",
        // Look-alikes: fullwidth full stop, division slash, fullwidth letter,
        // Cyrillic "а", two one-dot leaders.
        "local-default/avatar/contact/c1/" + kUuid + "\xEF\xBC\x8Epng",
        "local-default\xE2\x88\x95"
        "avatar\xE2\x88\x95"
        "contact\xE2\x88\x95"
        "c1\xE2\x88\x95" +
            kUuid + ".png",
        "\xEF\xBD\x8C"
        "ocal-default/avatar/contact/c1/" +
            kUuid + ".png",
        "local-default/\xD0\xB0vatar/contact/c1/" + kUuid + ".png",
        "local-default/avatar/contact/\xE2\x80\xA4\xE2\x80\xA4/" + kUuid + ".png",
        // The layout through links.
        "s1/avatar/contact/c1/" + kUuid + ".png",
        "s2/avatar/contact/c2/" + kUuid + ".png",
    };
    return keys;
}

// Adds to MediaFixture a folder outside the data folder holding a planted file at
// contact/c1/<uuid>.png, a victim.txt in the data folder, s1/avatar as a link to the outside
// folder so s1's key lands on the planted file, and s2's file place as a link to dev.db.
struct HostileKeys : MediaFixture {
    fs::path outside;
    const std::string db_bytes_marker = "SQLite format 3";

    void SetUp() override {
        MediaFixture::SetUp();
        outside = home.path() / "outside";
        fs::create_directories(outside / "contact" / "c1");
        { std::ofstream(outside / "contact" / "c1" / (kUuid + ".png")) << "planted outside"; }
        { std::ofstream(home.data_dir() / "victim.txt") << "keep me"; }
        fs::create_directories(home.data_dir() / "s1");
        fs::create_directory_symlink(outside, home.data_dir() / "s1" / "avatar");
        fs::create_directories(home.data_dir() / "s2" / "avatar" / "contact" / "c2");
        fs::create_symlink(home.data_dir() / "dev.db",
                           home.data_dir() / "s2" / "avatar" / "contact" / "c2" / (kUuid + ".png"));
    }

    // Every file below a folder with its bytes (links by their target).
    static std::map<std::string, std::string> tree(const fs::path& dir, bool skip_db) {
        // Maps each path relative to dir to its bytes, to "-> target" for a link, or to "<dir>".
        std::map<std::string, std::string> out;
        for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
            std::string rel = it->path().lexically_relative(dir).string();
            // rfind at position 0 is a prefix test; with skip_db the database file and its
            // companions, which change as the database is used, are left out.
            if (skip_db && rel.rfind("dev.db", 0) == 0) continue;
            if (it->is_symlink()) {
                out[rel] = "-> " + fs::read_symlink(it->path()).string();
                // A linked folder is recorded but not entered, so the snapshot never runs into the
                // outside folder.
                it.disable_recursion_pending();
            } else if (it->is_regular_file()) {
                std::ifstream f(it->path(), std::ios::binary);
                out[rel] = std::string(std::istreambuf_iterator<char>(f), {});
            } else {
                out[rel] = "<dir>";
            }
        }
        return out;
    }

    // Opens the database afresh and checks that c1 is still there and that integrity_check answers
    // one row reading ok, so no avatar bytes landed in the database through s2's link.
    void expect_database_whole() {
        auto reopened = db::Database::open_at((home.data_dir() / "dev.db").string());
        ASSERT_TRUE(reopened.ok()) << reopened.error().to_text();
        auto locked = (*reopened)->lock();
        EXPECT_EQ(*locked.conn().query_int("SELECT COUNT(*) FROM Contact WHERE id='c1'"), 1);
        auto ok = locked.conn().query_int("SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check='ok'");
        ASSERT_TRUE(ok.ok()) << ok.error().to_text();
        EXPECT_EQ(*ok, 1);
    }
};

// Every key in the list is pulled twice, as m<i> owned by contact h<i> and d<i> owned by k<i>, so
// each key meets both readers and both deletes; the good row in acct-1's folder is the one that
// should get bytes.
TEST_F(HostileKeys, PulledRowsAreKeptWithoutBytesAndNothingOutsideTheAvatarsFolderChanges) {
    testsupport::HostileService svc;
    const auto& keys = hostile_keys();
    for (size_t i = 0; i < keys.size(); ++i) {
        svc.add_avatar_row("m" + std::to_string(i), "local-default", "h" + std::to_string(i), keys[i]);
        svc.add_avatar_row("d" + std::to_string(i), "local-default", "k" + std::to_string(i), keys[i]);
    }
    // One row in the program's own layout gets its bytes.
    const std::string good = "acct-1/avatar/contact/c1/" + kUuid + ".webp";
    svc.add_avatar_row("good", "local-default", "c1", good);
    // Snapshots of both folders taken before the pull, to compare against afterwards.
    auto before_data = tree(home.data_dir(), true);
    auto before_outside = tree(outside, false);

    testing::internal::CaptureStderr();
    {
        auto locked = app.db().lock();
        // The linked account's own folder ("acct-1/…") is the row's too.
        ASSERT_TRUE(cloud_sync::config::set(locked.conn(), "user_id", "acct-1").ok());
        cloud_sync::SyncResult result;
        ASSERT_TRUE(cloud_sync::pull_all(locked.conn(), svc.base_url(), "tok", result).ok());
        // Two rows per key plus the good one: every row is kept, whatever its key.
        EXPECT_EQ(result.pulled, static_cast<int64_t>(2 * keys.size() + 1));
        cloud_sync::backfill_avatar_bytes(locked.conn(), svc.base_url(), "tok");
    }
    std::string log = testing::internal::GetCapturedStderr();
    // A refused key is logged by name.
    EXPECT_NE(log.find("[media] refused storage key: dev.db-journal"), std::string::npos) << log;

    // Only the good row's bytes were asked for and written.
    EXPECT_EQ(svc.blob_requests(), std::vector<std::string>{"/api/media/good/blob"});
    // The data folder may differ from before only by the good file and the folders made for its
    // place.
    auto after_data = tree(home.data_dir(), true);
    auto expected = before_data;
    const fs::path place = *avatar_files::file_path(good);
    // place is relative, so parent_path climbs until it is empty, adding each folder level.
    for (fs::path dir = place.parent_path(); !dir.empty(); dir = dir.parent_path()) expected[dir.string()] = "<dir>";
    expected[place.string()] = svc.blob;
    EXPECT_EQ(after_data, expected);
    EXPECT_EQ(tree(outside, false), before_outside);
    // The journal and WAL files, when present, never hold the served blob.
    for (const auto& name : {"dev.db-journal", "dev.db-wal"}) {
        std::ifstream f(home.data_dir() / name, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(f), {});
        EXPECT_NE(bytes, svc.blob) << name;
    }
    expect_database_whole();
    {
        auto locked = app.db().lock();
        // Every pulled row is still live after the pull and backfill.
        EXPECT_EQ(*locked.conn().query_int("SELECT COUNT(*) FROM Media WHERE deleted_at IS NULL"),
                  static_cast<int64_t>(2 * keys.size() + 1));
    }

    // The readers find nothing and the deletes remove nothing outside.
    for (size_t i = 0; i < keys.size(); ++i) {
        // Reads go through m<i> and h<i>, deletes through h<i> and d<i>; each must succeed without
        // touching a file outside the layout.
        const std::string n = std::to_string(i);
        auto by_id = call("get_media_data_url", {{"media_id", "m" + n}});
        EXPECT_TRUE(by_id.ok) << keys[i] << ": " << by_id.error;
        EXPECT_EQ(by_id.value, nullptr) << keys[i];
        auto by_owner = call("get_avatar", {{"user_id", "local-default"}, {"contact_id", "h" + n}});
        EXPECT_TRUE(by_owner.ok) << keys[i] << ": " << by_owner.error;
        EXPECT_EQ(by_owner.value, nullptr) << keys[i];
        EXPECT_TRUE(call("delete_avatar", {{"user_id", "local-default"}, {"contact_id", "h" + n}}).ok) << keys[i];
        EXPECT_TRUE(call("delete_media", {{"media_id", "d" + n}}).ok) << keys[i];
    }
    auto after_deletes = tree(home.data_dir(), true);
    // The link standing in s2's file place may go; its target stays.
    after_deletes["s2/avatar/contact/c2/" + kUuid + ".png"] = expected["s2/avatar/contact/c2/" + kUuid + ".png"];
    EXPECT_EQ(after_deletes, expected);
    EXPECT_EQ(tree(outside, false), before_outside);
    expect_database_whole();
    // The good row still reads back as the bytes it was served.
    EXPECT_EQ(call("get_media_data_url", {{"media_id", "good"}}).value,
              "data:image/png;base64," + base64::encode(svc.blob));
}

// The avatars folder is replaced by a link out before any upload. Each case must fail with its
// message as a prefix: the last pair of ids is valid, so it reaches key making and is refused
// because the place leads outside, its message carrying the rest of the key.
TEST_F(HostileKeys, UploadsWriteOnlyInTheProgramsLayout) {
    const std::string url = "data:image/png;base64," + base64::encode(png);
    // The avatars folder itself is a link that leads out.
    fs::create_directory_symlink(outside, home.data_dir() / "avatars");
    auto before_data = tree(home.data_dir(), true);
    auto before_outside = tree(outside, false);
    struct Case {
        // Refused user ids include empty, 129 characters, dot names, a slash and a look-alike
        // letter; contact ids may not hold a dot, a slash, a look-alike slash or a NUL.
        std::string user, contact, error;
    } cases[] = {
        {"..", "c1", "invalid user id for an avatar path"},
        {".", "c1", "invalid user id for an avatar path"},
        {"dev.db", "c1", "invalid user id for an avatar path"},
        {".config", "c1", "invalid user id for an avatar path"},
        {"a/b", "c1", "invalid user id for an avatar path"},
        {"", "c1", "invalid user id for an avatar path"},
        {"\xEF\xBD\x8C"
         "ocal-default",
         "c1", "invalid user id for an avatar path"},
        {std::string(129, 'u'), "c1", "invalid user id for an avatar path"},
        {"local-default", "..", "invalid contact id for an avatar path"},
        {"local-default", "c1/../../..", "invalid contact id for an avatar path"},
        {"local-default", "c1.png", "invalid contact id for an avatar path"},
        {"local-default",
         "c\xE2\x88\x95"
         "1",
         "invalid contact id for an avatar path"},
        {"local-default", std::string("c1\0x", 4), "invalid contact id for an avatar path"},
        {"local-default", "c1", "refused storage key: local-default/avatar/contact/c1/"},
    };
    for (const auto& c : cases) {
        auto out = call("upload_avatar", {{"user_id", c.user}, {"contact_id", c.contact}, {"data_url", url}});
        ASSERT_FALSE(out.ok) << c.user << " " << c.contact;
        EXPECT_EQ(out.error.substr(0, c.error.size()), c.error) << c.user << " " << c.contact;
    }
    // No refused upload leaves anything behind in either folder.
    EXPECT_EQ(tree(home.data_dir(), true), before_data);
    EXPECT_EQ(tree(outside, false), before_outside);
}

// A write killed between its temporary file and the link leaves
// "<uuid>.<ext>.part-<pid>"; the next write in that folder removes those of
// processes that are gone, and nothing else.
TEST_F(HostileKeys, AvatarWritesRemoveTheTemporariesOfKilledWrites) {
    // new_key makes a key in the program's layout; its folder is made ahead so leftovers can be
    // planted there.
    auto key = avatar_files::new_key("local-default", "c1", "jpg");
    ASSERT_TRUE(key.has_value());
    const fs::path folder = (home.data_dir() / *avatar_files::file_path(*key)).parent_path();
    fs::create_directories(folder);
    // This pid is treated as one whose process is gone; pid 1 belongs to a running process on
    // Unix-like systems, so its temporary stays.
    const std::string gone = "2147483646";
    const std::string stale = kUuid + ".png.part-" + gone;
    // Kept: a live process's temporary, a file not named <uuid>.<ext>, and a finished picture.
    const std::string kept[] = {kUuid + ".png.part-1", "notes.txt.part-" + gone, kUuid + ".png"};
    { std::ofstream(folder / stale) << "half"; }
    for (const auto& n : kept) std::ofstream(folder / n) << "keep";
    // The new write itself clears the dead process's temporary in the same folder.
    ASSERT_TRUE(avatar_files::write_new(*key, "bytes").ok());
    EXPECT_FALSE(fs::exists(folder / stale));
    for (const auto& n : kept) EXPECT_TRUE(fs::exists(folder / n)) << n;
}

TEST(AvatarFiles, KeyLayout) {
    // Accepted keys allow letters, digits, "_" and "-" in the contact id, and an upper-case UUID
    // and extension.
    EXPECT_TRUE(avatar_files::is_valid_key("local-default/avatar/contact/c_1-A/" + kUuid + ".png"));
    EXPECT_TRUE(avatar_files::is_valid_key("u/avatar/contact/c/0F8FAD5B-D9CB-469F-A165-70867728950E.JPG"));
    for (const auto& key : hostile_keys()) {
        // The s1 and s2 keys are skipped here, being of the layout's shape; only the link checks
        // stop them.
        if (key.rfind("s1/", 0) != 0 && key.rfind("s2/", 0) != 0) {
            EXPECT_FALSE(avatar_files::is_valid_key(key)) << key;
        }
    }
    // The eight-character string keeps the NUL, so ".png" followed by "\0.db" is refused.
    EXPECT_FALSE(avatar_files::is_valid_key("local-default/avatar/contact/c1/" + kUuid + std::string(".png\0.db", 8)));
    auto made = avatar_files::new_key("local-default", "c1", "webp");
    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(avatar_files::is_valid_key(*made)) << *made;
    // An extension with "/" and a contact id with "." both give no key.
    EXPECT_FALSE(avatar_files::new_key("local-default", "c1", "p/ng").has_value());
    EXPECT_FALSE(avatar_files::new_key("local-default", "c.1", "png").has_value());
}

}  // namespace

namespace {

// A pulled avatar row names only its own row's file: one naming another
// contact's picture never reads or removes it, and bytes are fetched only
// for the row's own contact and user (or the linked account's), with a
// picture's extension, up to what an upload may hold.
TEST_F(HostileKeys, APulledKeyNamesOnlyItsOwnRowsFile) {
    {
        // Contacts a and b are added, and user_id acct-1 makes keys under acct-1 the linked
        // account's own.
        auto locked = app.db().lock();
        for (const char* id : {"a", "b"})
            ASSERT_TRUE(locked.conn()
                            .execute("INSERT INTO Contact (id, user_id, nickname, importance, created_at, updated_at) "
                                     "VALUES (?1, 'local-default', ?1, 'low', 'x', 'x')",
                                     {std::string(id)})
                            .ok());
        ASSERT_TRUE(cloud_sync::config::set(locked.conn(), "user_id", "acct-1").ok());
    }
    const std::string url = "data:image/png;base64," + base64::encode(png);
    auto up = call("upload_avatar", {{"user_id", "local-default"}, {"contact_id", "b"}, {"data_url", url}});
    ASSERT_TRUE(up.ok) << up.error;
    // B's own key, which the "on-a" row below names for contact a.
    const std::string b_key = up.value["media"]["storage_key"];

    testsupport::HostileService svc;
    const std::string u2 = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    svc.add_avatar_row("on-a", "acct-1", "a", b_key);  // B's picture
    svc.add_avatar_row("other-user", "acct-1", "c1", "someone/avatar/contact/c1/" + kUuid + ".png");
    svc.add_avatar_row("not-a-picture", "acct-1", "c1", "acct-1/avatar/contact/c1/" + kUuid + ".svg");
    // says-too-big declares 2097153 bytes, one over the limit, and is refused before any download.
    svc.add_avatar_row("says-too-big", "acct-1", "c1", "acct-1/avatar/contact/c1/" + kUuid + ".gif", 2097153);
    // is-too-big declares no size, but its blob is one byte over, so it is downloaded and cut off.
    svc.add_avatar_row("is-too-big", "acct-1", "c1", "acct-1/avatar/contact/c1/" + kUuid + ".jpeg");
    svc.blob_of["is-too-big"] = std::string(2097153, 'x');
    // An upper-case .PNG is still a picture's extension.
    svc.add_avatar_row("good", "acct-1", "c1", "acct-1/avatar/contact/c1/" + u2 + ".PNG");
    svc.blob_of["good"] = png;
    testing::internal::CaptureStderr();
    {
        auto locked = app.db().lock();
        cloud_sync::SyncResult result;
        ASSERT_TRUE(cloud_sync::pull_all(locked.conn(), svc.base_url(), "tok", result).ok());
        // All six rows are kept, bytes or not.
        EXPECT_EQ(result.pulled, 6u);
        cloud_sync::backfill_avatar_bytes(locked.conn(), svc.base_url(), "tok");
    }
    std::string log = testing::internal::GetCapturedStderr();
    // Asked for: the good row, and the one whose answer was too large.
    EXPECT_EQ(svc.blob_requests(), (std::vector<std::string>{"/api/media/is-too-big/blob", "/api/media/good/blob"}));
    // Each refusal is logged with the row id and its cause.
    EXPECT_NE(log.find("avatar says-too-big kept without bytes: larger than 2097152 bytes"), std::string::npos) << log;
    EXPECT_NE(log.find("avatar other-user kept without bytes: storage key names another user's file"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("avatar not-a-picture kept without bytes: storage key is not a picture's"), std::string::npos)
        << log;
    EXPECT_NE(log.find("avatar download is-too-big failed: error decoding response body: response larger than 2097152"),
              std::string::npos)
        << log;
    // The download that ran over leaves no file behind.
    EXPECT_FALSE(fs::exists(home.data_dir() / *avatar_files::file_path("acct-1/avatar/contact/c1/" + kUuid + ".jpeg")));
    EXPECT_TRUE(fs::exists(home.data_dir() / *avatar_files::file_path("acct-1/avatar/contact/c1/" + u2 + ".PNG")));
    EXPECT_EQ(call("get_media_data_url", {{"media_id", "good"}}).value, "data:image/png;base64," + base64::encode(png));
    {
        auto locked = app.db().lock();
        // Six pulled rows plus B's own upload.
        EXPECT_EQ(*locked.conn().query_int("SELECT COUNT(*) FROM Media WHERE deleted_at IS NULL"), 7);
    }

    // A's row names B's picture: reading A's avatar finds nothing, and
    // deleting A's avatar or A's media row leaves B's picture.
    EXPECT_EQ(call("get_avatar", {{"user_id", "local-default"}, {"contact_id", "a"}}).value, nullptr);
    // A's row names B's file, so reading it by id finds nothing.
    EXPECT_EQ(call("get_media_data_url", {{"media_id", "on-a"}}).value, nullptr);
    ASSERT_TRUE(call("delete_media", {{"media_id", "on-a"}}).ok);
    ASSERT_TRUE(call("delete_avatar", {{"user_id", "local-default"}, {"contact_id", "a"}}).ok);
    // B's file survives both deletes made on A.
    EXPECT_TRUE(fs::exists(home.data_dir() / *avatar_files::file_path(b_key)));
    EXPECT_EQ(call("get_avatar", {{"user_id", "local-default"}, {"contact_id", "b"}}).value, url);
}

}  // namespace
