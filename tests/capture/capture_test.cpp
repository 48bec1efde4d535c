// Card and speech recognition against the fake service.
#include <gtest/gtest.h>

#include <future>

#include "app/dispatch.hpp"
#include "capture/ocr.hpp"
#include "storage/db.hpp"
#include "support/fake_service.hpp"
#include "support/temp_home.hpp"
#include "sync/config.hpp"
#include "util/base64.hpp"
#include "util/tasks.hpp"

namespace {

using testsupport::FakeAnswer;
using testsupport::FakeService;
using testsupport::RecordedRequest;

const char* kCardReply = R"({"raw_text":"张三\n经理","lines":[{"text":"张三","confidence":0.9}],)"
                         R"("fields":{"name":"张三","company":null,"title":"经理","phone":["138"],"extra":1},)"
                         R"("avg_confidence":0.955,"langs":"zh","langs_actual":["zh"],"unused":true})";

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

    void set(const char* key, const char* value) {
        auto locked = app.db().lock();
        ASSERT_TRUE(cloud_sync::config::set(locked.conn(), key, value).ok());
    }

    dispatch::Outcome call(const char* name, nlohmann::json args) {
        std::promise<dispatch::Outcome> p;
        EXPECT_TRUE(
            dispatch::dispatch(app, name, std::move(args), [&](const dispatch::Outcome& o) { p.set_value(o); }));
        return p.get_future().get();
    }
};

TEST_F(CaptureFixture, CardWithServiceKeySendsKeyTwiceAndRewritesTheReply) {
    set("service_key", "k-stored");
    set("access_token", "");
    svc.on("POST", "/api/cards/extract", [](const RecordedRequest&) { return FakeAnswer{200, kCardReply}; });
    auto out = call("extract_card", {{"image_base64", "data:image/jpeg;base64,  " + base64::encode("JPEGDATA")}});
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(jsonutil::dump(out.value),
              R"({"raw_text":"张三\n经理","lines":[{"text":"张三"}],"fields":{"name":"张三","company":null,)"
              R"("title":"经理","email":null,"phone":["138"],"address":null},"avg_confidence":0.955,)"
              R"("langs":"zh","langs_actual":["zh"]})");
    auto req = svc.requests().at(0);
    EXPECT_EQ(req.path, "/api/cards/extract");
    EXPECT_EQ(req.header("x-service-key"), "k-stored");
    EXPECT_EQ(req.header("authorization"), "Bearer k-stored");
    EXPECT_EQ(req.header("x-client-os"), "linux");
    EXPECT_EQ(req.header("x-client-platform"), "desktop");
    EXPECT_EQ(req.header("x-app-version"), "1.3.18");
    EXPECT_EQ(req.header("x-install-id").size(), 36u);
    ASSERT_EQ(req.parts.size(), 1u);
    EXPECT_EQ(req.parts[0].name, "file");
    EXPECT_EQ(req.parts[0].filename, "card.png");
    EXPECT_EQ(req.parts[0].content_type, "image/png");
    EXPECT_EQ(req.parts[0].data, "JPEGDATA");
}

TEST_F(CaptureFixture, CardWithAccessTokenSendsOnlyTheBearer) {
    set("access_token", "acc-1");
    svc.on("POST", "/api/cards/extract", [](const RecordedRequest&) { return FakeAnswer{200, kCardReply}; });
    auto out = call("extract_card", {{"image_base64", base64::encode("x")}});
    ASSERT_TRUE(out.ok) << out.error;
    auto req = svc.requests().at(0);
    EXPECT_EQ(req.header("authorization"), "Bearer acc-1");
    EXPECT_FALSE(req.has_header("x-service-key"));
}

TEST_F(CaptureFixture, CardFailures) {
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
    EXPECT_EQ(svc.requests().size(), 1u);  // only the last one was sent
}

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

    svc.on("POST", "/api/voice/recognize", [](const RecordedRequest&) { return FakeAnswer{200, R"({"lang":"zh"})"}; });
    auto no_text = call("recognize_voice", {{"audio_base64", ""}});
    ASSERT_FALSE(no_text.ok);
    EXPECT_EQ(no_text.error.rfind("parse voice response: missing field `text` at line 1 column ", 0), 0u);
}

}  // namespace
