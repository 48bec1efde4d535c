/*
 * Tests for the sync API client: each test registers canned answers on a FakeService, or a
 * RawCapture when the raw bytes on the wire matter, calls one api function against that base URL,
 * then checks the decoded result or its error text. The tests also read back the recorded requests
 * to pin the exact path, body and headers. The last three tests call the body builders and
 * parse_strict directly, with no service.
 */
#include "sync/api.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/fake_service.hpp"
#include "support/raw_capture.hpp"
#include "util/app_identity.hpp"

namespace {

using testsupport::answer;
using testsupport::FakeAnswer;
using testsupport::FakeService;
using testsupport::RecordedRequest;
namespace api = cloud_sync::api;

TEST(SyncApi, LoginRequestIsExact) {
    FakeService svc;
    svc.on("POST", "/api/auth/login",
           answer(200, R"({"user_id":"u1","access_token":"a","refresh_token":"r","device_id":"d","extra":1})"));
    // The base URL ends in "//", yet the recorded path has a single slash. The password's quote
    // must come out escaped in the JSON body.
    auto r = api::login(svc.base_url() + "//", "me@x.cn", "p\"w", "inst-1");
    ASSERT_TRUE(r.ok()) << r.error().to_text();
    EXPECT_EQ(r->device_id, "d");
    auto req = svc.requests().at(0);
    EXPECT_EQ(req.path, "/api/auth/login");
    // Compared as a whole string, so the key order email, password, device (name, os, app_version,
    // install_id) is part of the contract.
    EXPECT_EQ(req.body, R"({"email":"me@x.cn","password":"p\"w","device":{"name":"Tandrel Desktop","os":"linux",)"
                        R"("app_version":")" +
                            std::string(app_config::kVersion) + R"(","install_id":"inst-1"}})");
    EXPECT_EQ(req.header("content-type"), "application/json");
    EXPECT_EQ(req.header("user-agent"), "tandrel-desktop/0.1.8");
    // Login goes out before any token exists, so it carries no bearer header.
    EXPECT_FALSE(req.has_header("authorization"));
}

TEST(SyncApi, StrictResponseRecords) {
    struct Case {
        const char* body;
        // A case with nullptr must decode; any other case must fail with this text somewhere in
        // its error.
        const char* want_error;  // nullptr: decodes
    } cases[] = {
        {R"({"user_id":"u","access_token":"a","refresh_token":"r"})", "missing field `device_id`"},
        {R"({"user_id":"u","user_id":"v","access_token":"a","refresh_token":"r","device_id":"d"})",
         "duplicate field `user_id`"},
        {R"({"user_id":5,"access_token":"a","refresh_token":"r","device_id":"d"})",
         "invalid type: integer `5`, expected a string"},
        {R"({"user_id":"u","access_token":"a","refresh_token":"r","device_id":"d"} x)", "not valid JSON"},
        {R"({"user_id":"u","access_token":"a","refresh_token":"r","device_id":"d"})", nullptr},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh service, so one case's answer cannot reach the next.
        FakeService svc;
        svc.on("POST", "/api/auth/login", answer(200, c.body));
        auto r = api::login(svc.base_url(), "e", "p", "i");
        if (c.want_error == nullptr) {
            EXPECT_TRUE(r.ok()) << c.body;
        } else {
            ASSERT_FALSE(r.ok()) << c.body;
            EXPECT_NE(r.error().to_text().find(c.want_error), std::string::npos) << r.error().to_text();
        }
    }
}

TEST(SyncApi, RefreshAndPullOptionalMembers) {
    FakeService svc;
    svc.on("POST", "/api/auth/refresh", answer(200, R"({"access_token":"a2","refresh_token":null})"));
    svc.on("POST", "/api/sync/pull",
           answer(200, R"({"rows":[{"kind":"contact","op":"DELETE","row_id":"c1","revision":7},)"
                       R"({"kind":"note","op":"INSERT","row_id":"n1","data":null,"revision":8}],)"
                       R"("has_more":false,"latest_revision":8})"));
    auto rr = api::refresh_token(svc.base_url(), "r1");
    ASSERT_TRUE(rr.ok());
    EXPECT_EQ(rr->access_token, "a2");
    // A JSON null for an optional member decodes to an empty optional, not to an error.
    EXPECT_FALSE(rr->refresh_token.has_value());
    EXPECT_EQ(svc.requests().at(0).body, R"({"refresh_token":"r1"})");

    auto pr = api::pull(svc.base_url(), "tok", 5, 200);
    ASSERT_TRUE(pr.ok()) << pr.error().to_text();
    ASSERT_EQ(pr->rows.size(), 2u);
    // Row 0 leaves data out and row 1 sends null; both decode to no value.
    EXPECT_FALSE(pr->rows[0].data.has_value());
    EXPECT_FALSE(pr->rows[1].data.has_value());
    EXPECT_EQ(pr->latest_revision, 8);
    // Requests are recorded in call order, so index 1 is the pull that followed the refresh.
    EXPECT_EQ(svc.requests().at(1).body, R"({"since_revision":5,"limit":200})");
    EXPECT_EQ(svc.requests().at(1).header("authorization"), "Bearer tok");

    // Registering the route again makes the next call get this answer, in which the row lacks
    // revision.
    svc.on("POST", "/api/sync/pull",
           answer(200,
                  R"({"rows":[{"kind":"contact","op":"DELETE","row_id":"c1"}],"has_more":false,"latest_revision":8})"));
    auto bad = api::pull(svc.base_url(), "tok", 5, 200);
    ASSERT_FALSE(bad.ok());
    // Unlike data, revision is required in every row.
    EXPECT_NE(bad.error().to_text().find("missing field `revision`"), std::string::npos);
}

// Each request names its body's type, and one without a body names none
// (libcurl would send "application/x-www-form-urlencoded" for it).
TEST(SyncApi, ContentTypeOnlyWhereThereIsABody) {
    // RawCapture gives the same answer to every request, which suits both the manifest call and
    // the pull.
    testsupport::RawCapture raw(200, R"({"schema_version":1,"server_revision":0})");
    (void)api::manifest(raw.base_url(), "t");
    (void)api::pull(raw.base_url(), "t", 0, 200);
    auto seen = raw.requests();
    ASSERT_EQ(seen.size(), 2u);
    // An empty expected value means the header is absent; the names() count below confirms it for
    // the manifest.
    const std::pair<const char*, const char*> cases[] = {
        {"POST /api/sync/manifest HTTP/1.1", ""},
        {"POST /api/sync/pull HTTP/1.1", "application/json"},
    };
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(seen[i].request_line, cases[i].first);
        EXPECT_EQ(seen[i].header("content-type"), cases[i].second) << cases[i].first;
    }
    auto names = seen[0].names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "content-type"), 0);
    // A POST with no body still states a length of zero.
    EXPECT_EQ(seen[0].header("content-length"), "0");
}

TEST(SyncApi, FailureStatusTexts) {
    FakeService svc;
    svc.on("POST", "/api/sync/manifest", answer(401, "expired"));
    // 300 characters, so the 200-character cut in the error text shows.
    std::string long_body(300, 'e');
    svc.on("POST", "/api/media", answer(500, long_body));
    svc.on("POST", "/api/sync/pull", answer(500, long_body));
    // on_prefix answers any GET whose path starts with /api/media/.
    svc.on_prefix("GET", "/api/media/", answer(404, "gone"));

    auto m = api::manifest(svc.base_url(), "t");
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().to_text(), "manifest failed (401 Unauthorized): expired");
    auto u = api::upload_media_bytes(svc.base_url(), "t", "avatar", "contact", "c1", "avatar.png", "image/png", "x");
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(u.error().to_text(), "media upload failed (500 Internal Server Error): " + std::string(200, 'e'));
    auto p = api::pull(svc.base_url(), "t", 0, 200);
    ASSERT_FALSE(p.ok());
    // Every failing answer's body is cut to its first 200 characters.
    EXPECT_EQ(p.error().to_text(), "pull failed (500 Internal Server Error): " + std::string(200, 'e'));
    auto b = api::get_media_blob(svc.base_url(), "t", "../x y");
    ASSERT_FALSE(b.ok());
    // Unlike the other failures, the blob fetch error does not quote the body "gone".
    EXPECT_EQ(b.error().to_text(), "media blob fetch failed (404 Not Found)");
    // The media id is percent-encoded as one path segment: "/" becomes %2F and the space becomes
    // %20.
    EXPECT_EQ(svc.requests().back().path, "/api/media/..%2Fx%20y/blob");

    auto mime = api::upload_media_bytes(svc.base_url(), "t", "avatar", "contact", "c1", "a", "bad\r\nmime", "x");
    ASSERT_FALSE(mime.ok());
    // rfind(prefix, 0) == 0 is a starts-with test; the CR LF in the mime type is refused with the
    // value quoted in the error.
    EXPECT_EQ(mime.error().to_text().rfind("mime bad\r\nmime: ", 0), 0u);
}

TEST(SyncApi, UploadReplyMustBeJson) {
    FakeService svc;
    // An empty 200 reply fails, while "true" passes: the reply must parse as JSON, but any JSON
    // value will do.
    svc.on("POST", "/api/media", answer(200, ""));
    EXPECT_FALSE(api::upload_media_bytes(svc.base_url(), "t", "avatar", "contact", "c", "f", "image/png", "x").ok());
    svc.on("POST", "/api/media", answer(200, "true"));
    EXPECT_TRUE(api::upload_media_bytes(svc.base_url(), "t", "avatar", "contact", "c", "f", "image/png", "x").ok());
}

TEST(SyncApi, PushBodyLayout) {
    api::EntityPush e{"tag", {nlohmann::ordered_json{{"id", "t1"}, {"name", "家人"}}}};
    EXPECT_EQ(api::push_body("dev", {e}),
              R"({"device_id":"dev","entities":[{"kind":"tag","rows":[{"id":"t1","name":"家人"}]}]})");
    // A missing limit is written as an explicit null, not left out.
    EXPECT_EQ(api::pull_body(3, std::nullopt), R"({"since_revision":3,"limit":null})");
}

// Inside a change's data (any JSON value) a repeated key is taken as a JSON
// object takes it, the last one winning; anywhere else it still refuses.
TEST(SyncApi, RepeatedKeysInsideAChangesDataDoNotBlockThePull) {
    struct Case {
        const char* body;
        const char* want;  // the data of the first row, or the error
    } cases[] = {
        {R"({"rows":[{"kind":"note","op":"INSERT","row_id":"n1","revision":3,)"
         R"("data":{"title":"old","title":"new","meta":{"a":1,"a":2}}}],"has_more":false,"latest_revision":3})",
         R"({"meta":{"a":2},"title":"new"})"},
        {R"({"rows":[{"kind":"note","kind":"tag","op":"INSERT","row_id":"n1","revision":3}],"has_more":false,)"
         R"("latest_revision":3})",
         "duplicate field `kind`"},
        {R"({"rows":[],"has_more":false,"latest_revision":3,"latest_revision":4})",
         "duplicate field `latest_revision`"},
    };
    for (const auto& c : cases) {
        auto parsed = api::parse_strict(c.body);
        if (!parsed) {
            EXPECT_NE(parsed.error().to_text().find(c.want), std::string::npos) << parsed.error().to_text();
            continue;
        }
        // The last repeated key wins ("new", a:2), and the dump lists meta before title although
        // the body sent title first.
        EXPECT_EQ(parsed->value["rows"][0]["data"].dump(), c.want);
    }
}

}  // namespace
