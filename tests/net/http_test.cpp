/*
 * Tests the HTTP client, sending real requests to local fake services that record what they
 * receive. Pure helpers are checked directly: status texts, URL joining and path escaping, which
 * targets count as secure, media-type syntax, and how much of an error body is quoted. The send
 * tests set fields on net::Request and then check two things: the recorded request (headers, body,
 * multipart parts, method) and the result or error text. The redirect test registers a fresh start
 * path on one service for each case, then counts what reached any other path or service to prove
 * that a refused hop sent nothing.
 */
#include "net/http.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/fake_service.hpp"

namespace {

using testsupport::FakeAnswer;
using testsupport::FakeService;
using testsupport::RecordedRequest;

TEST(Http, StatusTexts) {
    EXPECT_EQ(net::status_text(401), "401 Unauthorized");
    EXPECT_EQ(net::status_text(404), "404 Not Found");
    EXPECT_EQ(net::status_text(500), "500 Internal Server Error");
    // A code with no known reason phrase still keeps its number, followed by a placeholder.
    EXPECT_EQ(net::status_text(599), "599 <unknown status code>");
}

TEST(Http, UrlHelpers) {
    // Extra slashes at the joint collapse to one whether or not the base ends in slashes.
    EXPECT_EQ(net::join_url("https://a.example//", "/api/x"), "https://a.example/api/x");
    EXPECT_EQ(net::join_url("https://a.example", "/api/x"), "https://a.example/api/x");
    // Space, slash and percent are escaped, so "a b/../c%" stays a single segment; the dots remain
    // but can no longer climb a level without slashes.
    EXPECT_EQ(net::encode_path_segment("a b/../c%"), "a%20b%2F..%2Fc%25");
    struct Case {
        const char* url;
        bool secure;
    } cases[] = {{"https://svc.example/api", true},
                 {"http://127.0.0.1:8080/x", true},
                 {"http://127.9.8.7/x", true},
                 {"http://localhost:1/x", true},
                 {"http://[::1]:99/x", true},
                 {"http://svc.example/x", false},
                 {"http://127.0.0.1.evil.example/x", false},
                 {"http://user@10.0.0.1/x", false},
                 {"ftp://127.0.0.1/x", false},
                 {"not a url", false}};
    for (const auto& c : cases) EXPECT_EQ(net::is_secure_target(c.url), c.secure) << c.url;
    // A valid media type is type/subtype, and each parameter needs a value; a quoted value may
    // hold spaces, but CR LF, a bare type or a parameter without "=" is refused.
    for (const char* ok : {"image/png", "text/plain; charset=utf-8", "a/b;x=\"y z\""})
        EXPECT_TRUE(net::is_valid_media_type(ok)) << ok;
    for (const char* bad : {"image", "image/", "/png", "image/png\r\nX-Evil: 1", "im age/png", "a/b;x"})
        EXPECT_FALSE(net::is_valid_media_type(bad)) << bad;
}

// The bearer token is sent as an Authorization header with the "Bearer " prefix; content type and
// user agent travel as their own headers, and the recorded header lookup uses lower-case names.
TEST(Http, SendsHeadersBodyAndReadsStatus) {
    FakeService svc;
    svc.on("POST", "/api/echo", [](const RecordedRequest& r) { return FakeAnswer{201, "{\"ok\":true}"}; });
    net::Request req;
    req.method = "POST";
    req.url = svc.base_url() + "/api/echo";
    req.body = "{\"a\":1}";
    req.content_type = "application/json";
    req.bearer_token = "tok-123";
    req.user_agent = "tandrel-desktop/0.1.8";
    auto r = net::send(req);
    ASSERT_TRUE(r.ok()) << r.error().to_text();
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(r->body, "{\"ok\":true}");
    auto got = svc.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, "{\"a\":1}");
    EXPECT_EQ(got[0].header("authorization"), "Bearer tok-123");
    EXPECT_EQ(got[0].header("content-type"), "application/json");
    EXPECT_EQ(got[0].header("user-agent"), "tandrel-desktop/0.1.8");
}

// An unset user agent means the header is left out entirely, not sent empty.
TEST(Http, NoUserAgentWhenNoneIsSet) {
    FakeService svc;
    svc.on("GET", "/x", [](const RecordedRequest&) { return FakeAnswer{200, ""}; });
    net::Request req;
    req.url = svc.base_url() + "/x";
    ASSERT_TRUE(net::send(req).ok());
    EXPECT_FALSE(svc.requests().at(0).has_header("user-agent"));
}

TEST(Http, MultipartParts) {
    FakeService svc;
    svc.on("POST", "/api/media", [](const RecordedRequest&) { return FakeAnswer{200, "{}"}; });
    net::Request req;
    req.method = "POST";
    req.url = svc.base_url() + "/api/media";
    // Each form entry gives name, data, filename and content type; the file data holds a NUL byte,
    // so the part must arrive at its full six bytes.
    req.form = {{"kind", "avatar", {}, {}}, {"file", std::string("\x89PNG\0x", 6), "avatar.png", "image/png"}};
    ASSERT_TRUE(net::send(req).ok());
    auto got = svc.requests().at(0);
    ASSERT_EQ(got.parts.size(), 2u);
    auto file = std::find_if(got.parts.begin(), got.parts.end(), [](auto& p) { return p.name == "file"; });
    ASSERT_NE(file, got.parts.end());
    EXPECT_EQ(file->filename, "avatar.png");
    EXPECT_EQ(file->content_type, "image/png");
    EXPECT_EQ(file->data, std::string("\x89PNG\0x", 6));
}

// A request marked as carrying a secret, sent over plain http to a non-loopback host, fails with a
// message that names https.
TEST(Http, RefusesCredentialsOverPlainHttpToOtherHosts) {
    net::Request req;
    req.url = "http://svc.example/api/auth/login";
    req.carries_secret = true;
    auto r = net::send(req);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().to_text().find("https"), std::string::npos);
}

TEST(Http, TimeoutAndBodyCap) {
    FakeService svc;
    // This answer waits longer than the 200 ms total timeout set below, so send must fail with a
    // timed-out error.
    svc.on("GET", "/slow", [](const RecordedRequest&) { return FakeAnswer{200, "late", "text/plain", 1500}; });
    svc.on("GET", "/big", [](const RecordedRequest&) { return FakeAnswer{200, std::string(5000, 'x')}; });
    net::Request req;
    req.url = svc.base_url() + "/slow";
    req.total_timeout = std::chrono::milliseconds(200);
    auto r = net::send(req);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().to_text().find("timed out"), std::string::npos) << r.error().to_text();

    req.url = svc.base_url() + "/big";
    // The timeout is raised again so that only the 1000-byte cap can fail the 5000-byte answer.
    req.total_timeout = std::chrono::milliseconds(5000);
    req.max_body_bytes = 1000;
    r = net::send(req);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().to_text().find("larger than 1000"), std::string::npos);
}

// Redirects: a request with a credential stays on its origin; any other
// goes to https, or loopback to loopback.  A refused hop sends nothing to
// its target.
TEST(Http, RedirectsNeverCarryCredentialsToAnotherOrigin) {
    // Both services are loopback but on different ports, so they are different origins while still
    // counting as secure targets.
    FakeService home, other;
    auto redirect = [](int status, std::string to) {
        return [=](const RecordedRequest&) {
            FakeAnswer a{status, ""};
            a.headers = {{"Location", to}};
            return a;
        };
    };
    home.on_prefix("POST", "/target", [](const RecordedRequest&) { return FakeAnswer{200, "home"}; });
    home.on_prefix("GET", "/target", [](const RecordedRequest&) { return FakeAnswer{200, "home"}; });
    other.on_prefix("POST", "/", [](const RecordedRequest&) { return FakeAnswer{200, "other"}; });
    other.on_prefix("GET", "/", [](const RecordedRequest&) { return FakeAnswer{200, "other"}; });

    // Password and service-key cases both set carries_secret; the service key also adds a custom
    // header, while bearer only sets the token.
    enum class Cred { none, password, bearer, service_key };
    struct Case {
        const char* name;
        Cred cred;
        int status;
        std::string to;           // Location of the first answer
        const char* want_body;    // nullptr: refused
        const char* want_method;  // method the target saw
    };
    const std::string here = home.base_url(), there = other.base_url();
    const Case cases[] = {
        {"password re-posted to another port", Cred::password, 307, there + "/login", nullptr, nullptr},
        {"password to a plain-http outside host", Cred::password, 307, "http://outside.invalid/login", nullptr,
         nullptr},
        {"refresh body to another origin after 308", Cred::password, 308, there + "/refresh", nullptr, nullptr},
        {"bearer after 302", Cred::bearer, 302, there + "/x", nullptr, nullptr},
        {"service key after 307", Cred::service_key, 307, there + "/cards", nullptr, nullptr},
        {"password on its own origin", Cred::password, 307, here + "/target/login", "home", "POST"},
        {"bearer on its own origin", Cred::bearer, 302, "/target/relative", "home", "GET"},
        {"plain request, loopback to loopback", Cred::none, 302, there + "/page", "other", "GET"},
        {"plain request to plain-http outside host", Cred::none, 302, "http://outside.invalid/x", nullptr, nullptr},
        {"plain POST after 303 becomes a GET", Cred::none, 303, there + "/after", "other", "GET"},
    };
    // n gives each case its own start path, so the redirect handlers registered for earlier cases
    // never answer this one.
    int n = 0;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        other.clear_requests();
        home.clear_requests();
        std::string path = "/start/" + std::to_string(n++);
        home.on("POST", path, redirect(tc.status, tc.to));
        net::Request req;
        req.method = "POST";
        req.url = here + path;
        req.body = R"({"email":"me@example.com","password":"pw"})";
        req.content_type = "application/json";
        if (tc.cred == Cred::password) req.carries_secret = true;
        if (tc.cred == Cred::bearer) req.bearer_token = "tok-secret";
        if (tc.cred == Cred::service_key) {
            req.carries_secret = true;
            req.headers.push_back({"X-Service-Key", "key-secret"});
        }
        auto r = net::send(req);
        // Every request that reached a redirect target is collected: all of the other service's,
        // plus the home service's except the start request itself.
        std::vector<RecordedRequest> seen = other.requests();
        for (const auto& h : home.requests())
            if (h.path != path) seen.push_back(h);
        // A refused hop must fail the send and leave seen empty, proving the target received
        // nothing.
        if (!tc.want_body) {
            EXPECT_FALSE(r.ok()) << r->status;
            EXPECT_TRUE(seen.empty()) << seen.front().path;
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error().to_text();
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, tc.want_body);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, tc.want_method);
        // After 302 or 303 the POST arrives as a GET without a body; after 307 or 308 on the same
        // origin the method and body are kept.
        if (std::string(tc.want_method) == "GET") {
            EXPECT_EQ(seen[0].body, "");
        } else {
            EXPECT_EQ(seen[0].body, *req.body);
        }
        // A bearer token that stays on its own origin is still sent after the redirect.
        if (tc.cred == Cred::bearer) {
            EXPECT_EQ(seen[0].header("authorization"), "Bearer tok-secret");
        }
    }
}

// A failing answer's body in an error text: the first 200 characters, never
// a broken character, ill-formed bytes repaired.
TEST(HttpErrorBody, FirstTwoHundredCharacters) {
    // Each of these characters is three UTF-8 bytes, so the 200-character limit here means 600
    // bytes, showing the cut counts characters.
    std::string cjk;
    for (int i = 0; i < 250; ++i) cjk += "错";
    std::string cjk200;
    for (int i = 0; i < 200; ++i) cjk200 += "错";
    // "a" repeated 199 times followed by two characters is 201 characters, so one whole character
    // is kept after the a's; the bytes 0xFF and 0xFE each become one U+FFFD, and a 30 MB body
    // yields only its first 200 characters.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"short", "short"},
        {std::string(200, 'a'), std::string(200, 'a')},
        {std::string(201, 'a'), std::string(200, 'a')},
        {std::string(30 << 20, 'x'), std::string(200, 'x')},
        {cjk, cjk200},
        {std::string(199, 'a') + "错误", std::string(199, 'a') + "错"},
        {"bad \xff\xfe bytes", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
    };
    for (const auto& [body, want] : cases) EXPECT_EQ(net::error_body(body), want) << body.substr(0, 40);
}

}  // namespace
