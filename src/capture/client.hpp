// What card and speech recognition share: the service key lookup, the
// client headers, and the strict reading of the service's replies.
// The service key is never logged.  Any thread; the caller holds the
// Database lock for load_service_key.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "net/http.hpp"
#include "storage/db.hpp"

namespace capture {

// The stored "service_key" when present and not empty, else the configured
// default ($TANDREL_SERVICE_KEY, else the build's default).  Never fails.
std::string load_service_key(db::Connection& conn);

// The failure of a card or speech request with no credential to send (no
// access token where one would do, and no service key stored, in the
// environment or built in): nothing goes out with an empty credential.
inline constexpr const char* kNoServiceKeyText = "未配置识别服务密钥";

// The credential headers in the order the service expects them:
// "X-Service-Key" (when `as_service_key`), then "Authorization: Bearer …".
// Marks the request as carrying a secret (no redirect to another origin).
void add_credential_headers(net::Request& req, const std::string& credential, bool as_service_key);

// "X-Install-Id", "X-Client-Platform", "X-Client-OS", "X-App-Version".
void add_client_headers(net::Request& req);

// Reads a reply body as one JSON value: a key given twice in any object or
// anything but white space after the value fails.  The failure text is the
// reader's description ending in " at line {line} column {column}".
Result<nlohmann::json> parse_reply(const std::string& body);
// " at line {line} column {column}" for the end of the body's value.
std::string end_position(const std::string& body);

// The failure of a picture or recording the page sent that is not Base64:
// "decode base64: {reason}".
Error base64_failure(const Error& reason);

// Connect 15 s, total 120 s: a stalled service never holds a task for ever.
void apply_timeouts(net::Request& req);

}  // namespace capture
