/*
 * Sends the installation ping, with the version taken from app_config and the reply parsed by
 * outside_json::parse_whole; the id and key files belong to storage/install_id.
 * spawn_first_launch_ping reads the server address under the database lock and schedules send_ping
 * on the task pool 5 s later. ensure_device_key_registered pings synchronously, and only when no
 * valid key is saved.
 */
#include "app/install_ping.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "net/http.hpp"
#include "storage/db.hpp"
#include "storage/install_id.hpp"
#include "sync/config.hpp"
#include "util/app_identity.hpp"
#include "util/outside_json.hpp"
#include "util/platform.hpp"
#include "util/tasks.hpp"

namespace install_id {

namespace {
constexpr auto kPingDelay = std::chrono::seconds(5);
// Bounds the whole request, connection and reply together, to 10 s.
constexpr auto kPingTimeout = std::chrono::seconds(10);
}  // namespace

std::string ping_body(const std::string& id) {
    nlohmann::json j;  // sorted keys: app_version, install_id, os, platform
    j["app_version"] = std::string(app_config::kVersion);
    j["install_id"] = id;
    j["os"] = net::kClientOs;
    j["platform"] = "desktop";
    return j.dump();
}

namespace {
// The reply's "device_key" member when it is a text (valid or not).
std::optional<std::string> ping_once(const std::string& url, const std::string& body) {
    net::Request req;
    req.method = "POST";
    req.url = url;
    req.body = body;
    req.content_type = "application/json";
    req.total_timeout = kPingTimeout;
    req.max_body_bytes = 1u << 20;
    auto resp = net::send(req);
    if (!resp) return std::nullopt;
    auto parsed = outside_json::parse_whole(resp->body);
    // A failed parse or a reply that is not a JSON object yields no key.
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::json& j = *parsed;
    auto it = j.find("device_key");
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
}  // namespace

void send_ping(const std::string& url, const std::string& body) {
    auto key = ping_once(url, body);
    if (key && is_valid_id(*key)) write_device_key(*key);
}

void spawn_first_launch_ping(platform::App& app) {
    if (!app.database || !app.pool) return;
    std::string base;
    {
        // The lock is scoped to reading the address; the request itself runs later without it.
        auto locked = app.db().lock();
        base = cloud_sync::config::effective_server_url(locked.conn());
    }
    std::string url = net::join_url(base, "/api/activation/ping");
    std::string body = ping_body(get_or_create());
    // The lambda copies url and body, so the scheduled task does not depend on this frame or on
    // app.
    app.tasks().spawn_after(std::chrono::duration_cast<std::chrono::milliseconds>(kPingDelay),
                            [url, body] { send_ping(url, body); });
}

std::optional<std::string> ensure_device_key_registered(const std::string& base) {
    if (auto key = read_existing_device_key()) return key;
    auto key = ping_once(net::join_url(base, "/api/activation/ping"), ping_body(get_or_create()));
    if (key && is_valid_id(*key)) write_device_key(*key);
    return key;
}

}  // namespace install_id
