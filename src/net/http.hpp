// The HTTP client layer: one libcurl handle per request, nothing reused.
//
// Used by the cloud sync, the installation ping, the avatar upload and the
// card and speech recognition.  Every request states its own user agent
// (or none) and time-outs.  Safety rules applied to every request:
//   - certificate checks stay on;
//   - a request that carries a credential (a bearer token, a service key, a
//     password in its body) goes only to https, or to a loopback address
//     (127.0.0.0/8, ::1, localhost), which keeps tests on this machine;
//   - a request that carries a credential follows a redirect only on its
//     own origin (scheme, host, port); any other request follows redirects
//     only to https, or from loopback to loopback; each hop is checked
//     before anything is sent to it;
//   - the response body is capped; a larger one fails the request.
// Nothing here logs a header or a body.
//
// Threading: any thread; calls block until the response or the time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace net {

// The wire value for the operating system, everywhere the service asks.
inline constexpr const char* kClientOs = "linux";

// The service address used when none is stored: $TANDREL_SERVER_URL, else
// the build default.
std::string default_server_url();
// The service key used when none is stored: $TANDREL_SERVICE_KEY, else the
// build default (empty unless the build sets one).
std::string default_service_key();

struct FormPart {
    std::string name;
    std::string data;
    std::optional<std::string> filename;      // a file part when set
    std::optional<std::string> content_type;  // the part's media type
};

// A multipart/form-data body (RFC 7578) for a caller that must place the
// "Content-Type" header itself (libcurl's own form sends it after every
// custom header): the header value with a fresh random boundary, and the
// body.  Quotes, CR and LF in names are sent percent-encoded.
struct EncodedForm {
    std::string content_type;  // "multipart/form-data; boundary=…"
    std::string body;
};
EncodedForm encode_form(const std::vector<FormPart>& parts);

struct Request {
    std::string method = "GET";  // GET or POST
    std::string url;
    // Sent in this order, before Authorization from bearer_token.  A
    // "Content-Type" here replaces content_type.  A POST that names no type
    // anywhere is sent with none.
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> bearer_token;  // sent as "Authorization: Bearer …"
    bool carries_secret = false;              // the body or a header holds a password or key
    std::optional<std::string> body;
    std::string content_type;    // for body
    std::vector<FormPart> form;  // multipart/form-data when not empty
    std::optional<std::string> user_agent;
    std::chrono::milliseconds total_timeout{30000};
    std::optional<std::chrono::milliseconds> connect_timeout;
    size_t max_body_bytes = 64u << 20;
    bool read_body = true;  // false: the body is not kept
};

struct Response {
    long status = 0;
    std::string body;
};

// Sends the request.  Fails with the client's own text on a transport
// failure (connection, TLS, time-out, body over the cap, refused target).
Result<Response> send(const Request& req);
// True when send failed because the answer was larger than max_body_bytes.
bool is_over_body_cap(const Error& error);

// "401 Unauthorized"; "599 <unknown status code>" for codes without a
// standard reason phrase.
std::string status_text(long code);

// What of a failing answer's body goes into an error text: its first 200
// characters (not bytes), ill-formed UTF-8 repaired.  A service's error page
// of any size thus stays a short line in a banner or a log.
inline constexpr size_t kErrorBodyChars = 200;
std::string error_body(std::string_view body);

// True for https URLs and for http URLs whose host is a loopback address.
bool is_secure_target(std::string_view url);
bool is_loopback_host(std::string_view host);

// The base with every trailing "/" removed, followed by the path.
std::string join_url(std::string_view base, std::string_view path);

// Percent-encodes one path segment (RFC 3986 unreserved characters stay).
std::string encode_path_segment(std::string_view segment);

// A media type that may go into a header: type "/" subtype, both tokens,
// optional parameters of token=token or token="quoted".
bool is_valid_media_type(std::string_view mime);

}  // namespace net
