// The cloud service client (namespace cloud_sync: the POSIX sync(2) function
// takes the plain name) for the account and the sync: seven operations,
// one HTTP request each, and the JSON records they send and receive.
//
// No state: the caller passes the service base address and, where needed,
// the access token.  Response records are read strictly: an unknown member
// is ignored, while a member given twice, a missing required member, a
// member of the wrong JSON type or text after the JSON fail the decoding.
// Requests with credentials go only over https or to a loopback address
// (net::send enforces it).
//
// Threading: any thread; every call blocks until its response (30 s at most).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/app_identity.hpp"
#include "util/outside_json.hpp"
#include "util/result.hpp"

namespace cloud_sync::api {

struct LoginResp {
    std::string user_id;
    std::string access_token;
    std::string refresh_token;
    std::string device_id;
};

struct RefreshResp {
    std::string access_token;
    std::optional<std::string> refresh_token;
};

struct ManifestResp {
    int32_t schema_version = 0;
    int64_t server_revision = 0;
    std::optional<std::string> last_updated;
};

struct ChangeRow {
    std::string kind;
    std::string op;
    std::string row_id;
    std::optional<nlohmann::json> data;  // none when absent or null
    int64_t revision = 0;
    // Set when the change cannot be taken as sent (a value nested deeper
    // than outside JSON may be): the reason, and the change is refused.
    std::optional<std::string> refused;
};

struct PullResp {
    std::vector<ChangeRow> rows;
    bool has_more = false;
    int64_t latest_revision = 0;
};

struct Conflict {
    std::string kind;
    std::string row_id;
    std::string reason;
};
// {"kind":…,"row_id":…,"reason":…}
void to_json(nlohmann::ordered_json& j, const Conflict& c);

struct PushResp {
    std::vector<std::string> accepted;
    std::vector<Conflict> conflicts;
    int64_t server_revision = 0;
};

struct EntityPush {
    std::string kind;
    std::vector<nlohmann::ordered_json> rows;
};

// The description of this installation sent with a login.
inline constexpr const char* kDeviceName = "Tandrel Desktop";
inline constexpr std::string_view kAppVersion = app_config::kVersion;
inline constexpr const char* kUserAgent = "tandrel-desktop/0.1.8";

// The request bodies, as sent (compact JSON, members in record order).
std::string login_body(const std::string& email, const std::string& password, const std::string& install_id);
std::string push_body(const std::string& device_id, const std::vector<EntityPush>& entities);
std::string pull_body(int64_t since_revision, std::optional<int64_t> limit);

Result<LoginResp> login(const std::string& base, const std::string& email, const std::string& password,
                        const std::string& install_id);
Result<RefreshResp> refresh_token(const std::string& base, const std::string& refresh_token);
Result<ManifestResp> manifest(const std::string& base, const std::string& token);
Result<PushResp> push(const std::string& base, const std::string& token, const std::string& device_id,
                      const std::vector<EntityPush>& entities);
Result<PullResp> pull(const std::string& base, const std::string& token, int64_t since_revision,
                      std::optional<int64_t> limit);
// The media id is sent as one percent-encoded path segment.
// `timeout` bounds the whole request (at most the usual bound of a request).
Result<std::string> get_media_blob(const std::string& base, const std::string& token, const std::string& media_id,
                                   std::optional<std::chrono::milliseconds> timeout = std::nullopt);
Result<nlohmann::json> upload_media_bytes(const std::string& base, const std::string& token, const std::string& kind,
                                          const std::string& owner_type, const std::string& owner_id,
                                          const std::string& file_name, const std::string& mime,
                                          const std::string& bytes);

// The total time-out of every request above, 30 s unless changed (tests
// shorten it to exercise a service that does not answer).
void set_request_timeout(std::chrono::milliseconds timeout);
// The largest answer taken, 64 MiB unless changed (tests lower it).
void set_answer_cap(size_t bytes);

// Strict JSON reading of a response body: fails on a key given twice in
// any object and on text after the value.  Bounded as every outside text
// is (util/outside_json): a value nested too deep is left out and named in
// too_deep.  Exposed for the other clients of the service (ping,
// recognition).
Result<outside_json::Parsed> parse_strict(const std::string& body);

// A pull answer's body as the pull reads it.  A change holding a value
// nested too deep is kept with what of its kind, op and row id reads, and
// `refused` set, so one such change never stops the page.
Result<PullResp> decode_pull_body(const std::string& body);

}  // namespace cloud_sync::api
