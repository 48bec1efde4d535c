// Card and speech recognition against the fake service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "capture/ocr.hpp"
#include "commands/dispatch.hpp"
#include "storage/db.hpp"
#include "support/command_call.hpp"
#include "support/fake_service.hpp"
#include "support/raw_capture.hpp"
#include "support/temp_home.hpp"
#include "sync/config.hpp"
#include "util/app_identity.hpp"
#include "util/base64.hpp"
#include "util/tasks.hpp"

namespace {

using testsupport::FakeAnswer;
using testsupport::FakeService;
using testsupport::RecordedRequest;

// A canned card reply with members the command does not pass on ("confidence" on a line, "extra",
// "unused") and without "email" and "address"; the first card test shows the first group dropped
// and the second filled with null.
const char* kCardReply = R"({"raw_text":"张三\n经理","lines":[{"text":"张三","confidence":0.9}],)"
                         R"("fields":{"name":"张三","company":null,"title":"经理","phone":["138"],"extra":1},)"
                         R"("avg_confidence":0.955,"langs":"zh","langs_actual":["zh"],"unused":true})";

// Each test gets its own temporary home, fake service and App, with a database file t.db and a
// pool of two workers. The stored server_url ends in "//", yet requests are still expected at
// exactly "/api/cards/extract", so joining the base and the path must not keep the doubled slash.
struct CaptureFixture : ::testing::Test {
    testsupport::TempHome home;
    FakeService svc;
    platform::App app;

    void SetUp() override {
        auto database = db::Database::open_at((home.path() / "t.db").string());
        ASSERT_TRUE(database.ok()) << database.error().to_text();
        app.database = *database;
        app.pool = std::make_shared<tasks::Pool>(2);
        auto locked = app.db().lock();
        ASSERT_TRUE(cloud_sync::config::set(locked.conn(), "server_url", svc.base_url() + "//").ok());
    }

    // Writes one config key through a locked connection. An empty value is how the tests clear a
    // credential: the cases below expect an empty access_token or service_key to count as none.
    void set(const char* key, const char* value) {
        auto locked = app.db().lock();
        ASSERT_TRUE(cloud_sync::config::set(locked.conn(), key, value).ok());
    }

    dispatch::Outcome call(const char* name, nlohmann::json args) {
        return testsupport::call_command(app, name, std::move(args));
    }
};

// With only a stored service key, the key goes out twice, as x-service-key and as a bearer token.
// The data-URL prefix is stripped before decoding, and the part is still named card.png with type
// image/png whatever type the prefix names.
TEST_F(CaptureFixture, CardWithServiceKeySendsKeyTwiceAndRewritesTheReply) {
    set("service_key", "k-stored");
    set("access_token", "");
    svc.on("POST", "/api/cards/extract", [](const RecordedRequest&) { return FakeAnswer{200, kCardReply}; });
    // The spaces after the comma are accepted here, while a leading space in plain base64 fails
    // (see CardFailures).
    auto out = call("extract_card", {{"image_base64", "data:image/jpeg;base64,  " + base64::encode("JPEGDATA")}});
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(jsonutil::dump(out.value),
              R"({"raw_text":"张三\n经理","lines":[{"text":"张三"}],"fields":{"name":"张三","company":null,)"
              R"("title":"经理","email":null,"phone":["138"],"address":null},"avg_confidence":0.955,)"
              R"("langs":"zh","langs_actual":["zh"]})");
    // at(0) throws if nothing was recorded, so a request that never went out fails the test
    // instead of reading past the end.
    auto req = svc.requests().at(0);
    EXPECT_EQ(req.path, "/api/cards/extract");
    EXPECT_EQ(req.header("x-service-key"), "k-stored");
    EXPECT_EQ(req.header("authorization"), "Bearer k-stored");
    EXPECT_EQ(req.header("x-client-os"), "linux");
    EXPECT_EQ(req.header("x-client-platform"), "desktop");
    EXPECT_EQ(req.header("x-app-version"), app_config::kVersion);
    // 36 characters is the length of a hyphenated UUID.
    EXPECT_EQ(req.header("x-install-id").size(), 36u);
    ASSERT_EQ(req.parts.size(), 1u);
    EXPECT_EQ(req.parts[0].name, "file");
    EXPECT_EQ(req.parts[0].filename, "card.png");
    EXPECT_EQ(req.parts[0].content_type, "image/png");
    EXPECT_EQ(req.parts[0].data, "JPEGDATA");
}

// An access token wins over any service key for the card: only the bearer is sent. Plain base64
// without a prefix is accepted too.
TEST_F(CaptureFixture, CardWithAccessTokenSendsOnlyTheBearer) {
    set("access_token", "acc-1");
    svc.on("POST", "/api/cards/extract", [](const RecordedRequest&) { return FakeAnswer{200, kCardReply}; });
    auto out = call("extract_card", {{"image_base64", base64::encode("x")}});
    ASSERT_TRUE(out.ok) << out.error;
    auto req = svc.requests().at(0);
    EXPECT_EQ(req.header("authorization"), "Bearer acc-1");
    EXPECT_FALSE(req.has_header("x-service-key"));
}

// Despite the member's name, each error is compared whole. Case by case: symbol 32 is the leading
// space at offset 0; "Zm9vYg" lacks its padding; 10485761 bytes is 10 MiB plus one, refused by
// size; only the last decodes, is sent, and turns the 500 into an error carrying the status text
// and body.
TEST_F(CaptureFixture, CardFailures) {
    set("service_key", "k-any");
    svc.on("POST", "/api/cards/extract", [](const RecordedRequest&) { return FakeAnswer{500, "oops"}; });
    struct Case {
        std::string image;
        std::string error_prefix;
    } cases[] = {
        {" Zm9v", "decode base64: Invalid symbol 32, offset 0."},
        {"Zm9vYg", "decode base64: Invalid padding"},
        {base64::encode(std::string(10485761, 'x')), "图片过大，请压缩到 10MB 以下"},
        {base64::encode("ok"), "ocr failed (500 Internal Server Error): oops"},
    };
    for (const auto& c : cases) {
        auto out = call("extract_card", {{"image_base64", c.image}});
        ASSERT_FALSE(out.ok);
        EXPECT_EQ(out.error, c.error_prefix);
    }
    // The first three fail locally, before any request is made.
    EXPECT_EQ(svc.requests().size(), 1u);  // only the last one was sent
}

// Rules of parse_response: a missing required field is named with its line and column, a key given
// twice is refused, and text after the object is refused unless it is whitespace. rfind(prefix, 0)
// == 0 checks for a prefix only, because the column number is not fixed.
TEST(CardReply, ShapeRules) {
    auto missing_phone = capture::ocr::parse_response(
        R"({"raw_text":"","lines":[],"fields":{"name":"a"},"avg_confidence":1,"langs":"","langs_actual":[]})");
    ASSERT_FALSE(missing_phone.ok());
    EXPECT_EQ(missing_phone.error().to_text().rfind("parse ocr response: missing field `phone` at line 1 column ", 0),
              0u);
    auto dup = capture::ocr::parse_response(
        R"({"raw_text":"","raw_text":"","lines":[],"fields":{"phone":[]},"avg_confidence":1,"langs":"","langs_actual":[]})");
    ASSERT_FALSE(dup.ok());
    EXPECT_NE(dup.error().to_text().find("duplicate field `raw_text`"), std::string::npos);
    auto trailing = capture::ocr::parse_response(
        R"({"raw_text":"","lines":[],"fields":{"phone":[]},"avg_confidence":1,"langs":"","langs_actual":[]} x)");
    EXPECT_FALSE(trailing.ok());
    auto fine = capture::ocr::parse_response(
        "{\"raw_text\":\"\",\"lines\":[],\"fields\":{\"phone\":[]},\"avg_confidence\":1,\"langs\":\"\",\"langs_"
        "actual\":[]}\n ");
    EXPECT_TRUE(fine.ok());
}

TEST_F(CaptureFixture, VoiceAlwaysUsesTheServiceKey) {
    set("access_token", "acc-1");
    set("service_key", "svc-key");
    svc.on("POST", "/api/voice/recognize", [](const RecordedRequest&) {
        return FakeAnswer{200, R"({"text":"明天开会","lang":"zh"})"};
    });
    auto out = call("recognize_voice", {{"audio_base64", base64::encode("OGG")}});
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value, "明天开会");
    auto req = svc.requests().at(0);
    EXPECT_EQ(req.header("x-service-key"), "svc-key");
    EXPECT_EQ(req.header("authorization"), "Bearer svc-key");
    ASSERT_EQ(req.parts.size(), 1u);
    EXPECT_EQ(req.parts[0].filename, "audio.webm");
    EXPECT_EQ(req.parts[0].content_type, "audio/webm");
    EXPECT_EQ(req.parts[0].data, "OGG");

    auto prefixed = call("recognize_voice", {{"audio_base64", "data:audio/webm;base64,T0dH"}});
    ASSERT_FALSE(prefixed.ok);
    EXPECT_EQ(prefixed.error.rfind("decode base64: Invalid symbol", 0), 0u);

    // Registering the route again changes the answer for the calls that follow.
    svc.on("POST", "/api/voice/recognize", [](const RecordedRequest&) { return FakeAnswer{200, R"({"lang":"zh"})"}; });
    // Empty audio decodes to nothing and is still sent, so the failure here comes from the reply
    // that lacks "text".
    auto no_text = call("recognize_voice", {{"audio_base64", ""}});
    ASSERT_FALSE(no_text.ok);
    EXPECT_EQ(no_text.error.rfind("parse voice response: missing field `text` at line 1 column ", 0), 0u);
}

// The recording's type names the uploaded part; any other type fails
// before anything is sent.
TEST_F(CaptureFixture, VoiceNamesThePartAfterTheRecordingsType) {
    set("service_key", "svc-key");
    svc.on("POST", "/api/voice/recognize", [](const RecordedRequest&) { return FakeAnswer{200, R"({"text":"好"})"}; });
    // A discarded value stands for leaving "mime" out, apart from an explicit null. A null
    // file_name marks a case that must fail, and then type_or_error holds the expected error
    // rather than a type.
    struct Case {
        nlohmann::json mime;  // discarded: left out
        const char* file_name;
        const char* type_or_error;
    } cases[] = {
        {nlohmann::json(nlohmann::json::value_t::discarded), "audio.webm", "audio/webm"},
        {nullptr, "audio.webm", "audio/webm"},
        {"audio/webm", "audio.webm", "audio/webm"},
        {"audio/mp4", "audio.mp4", "audio/mp4"},
        {"audio/ogg", "audio.ogg", "audio/ogg"},
        {"audio/wav", nullptr, "unsupported audio type: audio/wav"},
        {"AUDIO/MP4", nullptr, "unsupported audio type: AUDIO/MP4"},
        {"audio/mp4;codecs=mp4a.40.2", nullptr, "unsupported audio type: audio/mp4;codecs=mp4a.40.2"},
        {"", nullptr, "unsupported audio type: "},
        {5, nullptr, "invalid args `mime` for command `recognize_voice`: invalid type: integer `5`, expected a string"},
    };
    // Counts requests from the successful cases only, so each failing case can check that nothing
    // new went out.
    size_t sent = 0;
    for (const auto& c : cases) {
        nlohmann::json args = {{"audio_base64", base64::encode("AUDIO")}};
        if (!c.mime.is_discarded()) args["mime"] = c.mime;
        auto out = call("recognize_voice", args);
        auto requests = svc.requests();
        if (!c.file_name) {
            ASSERT_FALSE(out.ok) << args.dump();
            EXPECT_EQ(out.error, c.type_or_error);
            EXPECT_EQ(requests.size(), sent) << "nothing is sent for " << args.dump();
            continue;
        }
        ASSERT_TRUE(out.ok) << args.dump() << ": " << out.error;
        EXPECT_EQ(out.value, "好");
        ASSERT_EQ(requests.size(), ++sent);
        ASSERT_EQ(requests.back().parts.size(), 1u);
        const auto& part = requests.back().parts[0];
        EXPECT_EQ(part.name, "file");
        EXPECT_EQ(part.filename, c.file_name) << args.dump();
        EXPECT_EQ(part.content_type, c.type_or_error) << args.dump();
        EXPECT_EQ(part.data, "AUDIO");
    }
}

// With no credential to send, card and speech requests fail before they
// go out; an access token alone is enough for the card.
TEST_F(CaptureFixture, NoCredentialFailsBeforeSending) {
    // Both routes answer success, so any failure below comes from a check made before sending.
    svc.on("POST", "/api/cards/extract", [](const RecordedRequest&) { return FakeAnswer{200, kCardReply}; });
    svc.on("POST", "/api/voice/recognize", [](const RecordedRequest&) { return FakeAnswer{200, R"({"text":"t"})"}; });
    struct Case {
        const char* command;
        const char* access_token;
        const char* service_key;
        const char* env_key;
        std::string audio_or_image;
        const char* error;  // nullptr: sent
        const char* credential;
    } cases[] = {
        {"extract_card", "", "", nullptr, base64::encode("img"), "未配置识别服务密钥", nullptr},
        {"extract_card", "acc-1", "", nullptr, base64::encode("img"), nullptr, "Bearer acc-1"},
        {"extract_card", "", "", "env-key", base64::encode("img"), nullptr, "Bearer env-key"},
        {"recognize_voice", "acc-1", "", nullptr, base64::encode("snd"), "未配置识别服务密钥", nullptr},
        // the argument is looked at before the credential
        {"recognize_voice", "", "", nullptr, "%%", "decode base64: Invalid symbol 37, offset 0.", nullptr},
        {"recognize_voice", "", "", "env-key", base64::encode("snd"), nullptr, "Bearer env-key"},
        {"recognize_voice", "", "stored", "env-key", base64::encode("snd"), nullptr, "Bearer stored"},
    };
    // Both stored credentials are rewritten each round so no earlier case leaks into the next; the
    // environment key is set or cleared to match. The cases show the lookup order: for the card,
    // access token, then stored key, then environment; for speech, stored key, then environment,
    // with the access token ignored.
    for (const auto& c : cases) {
        set("access_token", c.access_token);
        set("service_key", c.service_key);
        if (c.env_key)
            ::setenv("TANDREL_SERVICE_KEY", c.env_key, 1);
        else
            ::unsetenv("TANDREL_SERVICE_KEY");
        // Measured before the call so a failure can prove no request was added.
        const size_t before = svc.requests().size();
        const char* arg = std::string(c.command) == "extract_card" ? "image_base64" : "audio_base64";
        auto out = call(c.command, {{arg, c.audio_or_image}});
        ::unsetenv("TANDREL_SERVICE_KEY");
        if (c.error) {
            ASSERT_FALSE(out.ok) << c.command;
            EXPECT_EQ(out.error, c.error) << c.command;
            EXPECT_EQ(svc.requests().size(), before) << c.command << " sent a request";
        } else {
            ASSERT_TRUE(out.ok) << c.command << ": " << out.error;
            ASSERT_EQ(svc.requests().size(), before + 1);
            EXPECT_EQ(svc.requests().back().header("authorization"), c.credential) << c.command;
        }
    }
}

// The headers go out in the order the service's tables give: the card's
// credential first and its body type last, the speech request's body type
// first.  (Headers libcurl adds itself, such as Host, are left out.)
TEST_F(CaptureFixture, HeadersGoOutInTheTablesOrder) {
    // Only these names are compared; order() keeps them in the order they arrived and drops any
    // header not listed.
    const std::vector<std::string> listed = {"content-type",      "x-service-key", "authorization", "x-install-id",
                                             "x-client-platform", "x-client-os",   "x-app-version"};
    auto order = [&](const testsupport::RawRequest& r) {
        std::vector<std::string> out;
        for (const auto& n : r.names())
            if (std::find(listed.begin(), listed.end(), n) != listed.end()) out.push_back(n);
        return out;
    };
    struct Case {
        const char* command;
        const char* access_token;
        const char* reply;
        std::vector<std::string> want;
    } cases[] = {
        {"extract_card",
         "",
         kCardReply,
         {"x-service-key", "authorization", "x-install-id", "x-client-platform", "x-client-os", "x-app-version",
          "content-type"}},
        {"extract_card",
         "acc-1",
         kCardReply,
         {"authorization", "x-install-id", "x-client-platform", "x-client-os", "x-app-version", "content-type"}},
        {"recognize_voice",
         "acc-1",
         R"({"text":"t"})",
         {"content-type", "x-service-key", "authorization", "x-install-id", "x-client-platform", "x-client-os",
          "x-app-version"}},
    };
    set("service_key", "svc-key");
    for (const auto& c : cases) {
        // A fresh raw listener per case, with server_url pointed at it, so the header order can be
        // read as it arrived; the fake service is not used here.
        testsupport::RawCapture raw(200, c.reply);
        set("server_url", raw.base_url().c_str());
        set("access_token", c.access_token);
        const char* arg = std::string(c.command) == "extract_card" ? "image_base64" : "audio_base64";
        auto out = call(c.command, {{arg, base64::encode("bytes")}});
        ASSERT_TRUE(out.ok) << c.command << ": " << out.error;
        auto seen = raw.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(order(seen[0]), c.want) << c.command << " token=" << c.access_token;
        // The body type must carry a boundary, since the upload is sent as multipart form data.
        EXPECT_EQ(seen[0].header("content-type").rfind("multipart/form-data; boundary=", 0), 0u);
    }
}

}  // namespace
