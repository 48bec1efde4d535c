// Answers from outside nested a million levels deep (beyond any stack):
// the service's, the recognition service's and the conversion child's.
// None crashes; an answer that is one record is refused whole, and a
// member the reader does not know is simply left out.
#include <gtest/gtest.h>

#include "capture/client.hpp"
#include "convert/convert.hpp"
#include "support/fake_service.hpp"
#include "sync/api.hpp"

namespace {

using testsupport::FakeAnswer;
using testsupport::FakeService;
using testsupport::RecordedRequest;

const std::string& deep() {
    static const std::string text = std::string(1000000, '[') + std::string(1000000, ']');
    return text;
}

TEST(DeepAnswers, AreRefusedOrLeftOutNeverFollowed) {
    auto reply = capture::parse_reply(R"({"text":"x","boxes":)" + deep() + "}");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().to_text(), "JSON nested deeper than 64 levels");

    auto converted = convert::read_result_json(
        R"({"markdown":"m","source_format":"md","source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":false,)"
        R"("extra":)" +
        deep() + "}");
    ASSERT_FALSE(converted.ok());
    EXPECT_EQ(converted.error().to_text(), "JSON nested deeper than 64 levels");

    FakeService svc;
    std::string login_body;
    svc.on("POST", "/api/auth/login", [&](const RecordedRequest&) {
        return FakeAnswer{200, login_body, "application/json", 0, {}};
    });
    svc.on("POST", "/api/media", [&](const RecordedRequest&) {
        return FakeAnswer{200, deep(), "application/json", 0, {}};
    });
    // What lies too deep is left out: an unknown member's depths do not
    // matter, a known member reads as what remains of it.
    login_body = R"({"user_id":"u","access_token":"a","refresh_token":"r","device_id":"d","extra":)" + deep() + "}";
    auto login = cloud_sync::api::login(svc.base_url(), "me@example.com", "pw", "inst");
    ASSERT_TRUE(login.ok()) << login.error().to_text();
    EXPECT_EQ(login->device_id, "d");
    login_body = R"({"user_id":"u","access_token":"a","refresh_token":"r","device_id":)" + deep() + "}";
    login = cloud_sync::api::login(svc.base_url(), "me@example.com", "pw", "inst");
    ASSERT_FALSE(login.ok());
    EXPECT_EQ(login.error().to_text(), "error decoding response body: invalid type: sequence, expected a string");

    auto uploaded = cloud_sync::api::upload_media_bytes(svc.base_url(), "tok", "avatar", "contact", "c1", "a.png",
                                                        "image/png", "b");
    ASSERT_FALSE(uploaded.ok());
    EXPECT_EQ(uploaded.error().to_text(), "expected value: the reply is not valid JSON");
}

}  // namespace
