/*
 * Builds and reads the requests shared by card and speech recognition. load_service_key picks the
 * credential, with a fallback, and the header helpers and apply_timeouts fill in a net::Request
 * before it is sent. parse_reply reads a reply strictly: it refuses nesting past the outside-JSON
 * limit, a repeated key in an object, and trailing text. Its failure texts end in a line and
 * column taken from the body. position_text does that counting, and end_position points it at the
 * end of the body's value.
 */
#include "capture/client.hpp"

#include <set>
#include <vector>

#include "storage/decode.hpp"
#include "storage/install_id.hpp"
#include "storage/local_state.hpp"
#include "util/app_identity.hpp"
#include "util/outside_json.hpp"

namespace capture {

std::string load_service_key(db::Connection& conn) {
    auto stored = local_state::get(conn, "service_key");
    // A failed lookup, a missing row and an empty value all fall through to the default, which is
    // why this never fails.
    if (stored.ok() && stored->has_value() && !(*stored)->empty()) return **stored;
    return net::default_service_key();
}

void add_credential_headers(net::Request& req, const std::string& credential, bool as_service_key) {
    // With as_service_key, the same credential goes out twice: first as X-Service-Key, then as the
    // bearer token.
    if (as_service_key) req.headers.emplace_back("X-Service-Key", credential);
    req.headers.emplace_back("Authorization", "Bearer " + credential);
    req.carries_secret = true;
}

void add_client_headers(net::Request& req) {
    req.headers.emplace_back("X-Install-Id", install_id::get_or_create());
    req.headers.emplace_back("X-Client-Platform", "desktop");
    req.headers.emplace_back("X-Client-OS", net::kClientOs);
    req.headers.emplace_back("X-App-Version", std::string(app_config::kVersion));
}

void apply_timeouts(net::Request& req) {
    req.connect_timeout = std::chrono::seconds(15);
    req.total_timeout = std::chrono::seconds(120);
    // 64u << 20 is 67,108,864 bytes, the largest reply body accepted.
    req.max_body_bytes = 64u << 20;
}

namespace {
std::string position_text(const std::string& body, size_t offset) {
    size_t line = 1, col = 0;
    for (size_t i = 0; i < offset && i < body.size(); ++i) {
        if (body[i] == '\n') {
            ++line;
            col = 0;
        } else {
            ++col;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(col);
}
}  // namespace

std::string end_position(const std::string& body) {
    size_t end = body.find_last_not_of(" \t\r\n");
    return position_text(body, end == std::string::npos ? 0 : end + 1);
}

Result<nlohmann::json> parse_reply(const std::string& body) {
    using Json = nlohmann::json;
    // One set of seen keys per open object, pushed and popped as objects start and end, so the
    // same key in sibling objects is no duplicate.
    std::vector<std::set<std::string>> open;
    std::string duplicate;
    // The callback keeps every value (it returns true) and records only the first repeated key;
    // the duplicate is reported after the parse finishes.
    Json::parser_callback_t cb = [&](int, Json::parse_event_t ev, Json& parsed) {
        if (ev == Json::parse_event_t::object_start)
            open.emplace_back();
        else if (ev == Json::parse_event_t::object_end && !open.empty())
            open.pop_back();
        else if (ev == Json::parse_event_t::key && !open.empty() &&
                 !open.back().insert(parsed.get<std::string>()).second && duplicate.empty())
            duplicate = parsed.get<std::string>();
        return true;
    };
    // An answer nested deeper than outside JSON may be is refused whole: it
    // is one record.
    if (outside_json::nesting_depth(body, outside_json::kMaxDepth) > outside_json::kMaxDepth)
        return Error::message("JSON nested deeper than " + std::to_string(outside_json::kMaxDepth) + " levels");
    try {
        // With exceptions allowed, both malformed input and text after the value throw
        // parse_error, which the catch turns into a message.
        Json j = Json::parse(body, cb, true);
        if (!duplicate.empty()) return Error::message(decode::duplicate_field(duplicate) + end_position(body));
        return j;
    } catch (const Json::parse_error& e) {
        // e.byte is one-based, so at is the zero-based index of the failing byte. The failure is
        // called EOF when only white space remains from there or the body is blank, "expected
        // value" when it is the body's first non-blank byte, and trailing characters otherwise.
        size_t at = e.byte > 0 ? e.byte - 1 : 0;
        bool at_end = body.find_first_not_of(" \t\r\n", at) == std::string::npos;
        std::string what = body.find_first_not_of(" \t\r\n") == std::string::npos || at_end
                               ? "EOF while parsing a value"
                               : "trailing characters";
        if (!at_end && body.find_first_not_of(" \t\r\n") == at) what = "expected value";
        // Counting through the failing byte itself makes the column that byte's one-based position
        // on its line.
        return Error::message(what + position_text(body, at + 1));
    }
}

Error base64_failure(const Error& reason) { return Error::message("decode base64: " + reason.to_text()); }

}  // namespace capture
