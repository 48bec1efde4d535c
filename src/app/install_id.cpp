/*
 * Keeps the installation id and the device key as small text files and registers the installation
 * with the service. folder_for uses the recorded data folder, or its "files" subfolder for the
 * key, once set_app_data_dir has run; before that it uses a fixed folder under the
 * application-support directory, created privately on demand. Readers trim and validate what they
 * read, so a damaged file counts as missing. The ping posts the id, and a returned key is stored
 * only when it passes is_valid_id.
 */
#include "app/install_id.hpp"

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "net/http.hpp"
#include "storage/db.hpp"
#include "sync/config.hpp"
#include "util/files.hpp"
#include "util/platform.hpp"
#include "util/tasks.hpp"
#include "util/uuid.hpp"

namespace install_id {

namespace {
std::mutex dir_mu;
// Set once by set_app_data_dir; paths resolved before then point at the fallback folder.
std::optional<std::filesystem::path> app_data_dir_value;

constexpr const char* kAppVersion = "1.3.18";
constexpr auto kPingDelay = std::chrono::seconds(5);
constexpr auto kPingTimeout = std::chrono::seconds(10);

std::string trim(const std::string& s) {
    // A text of nothing but whitespace trims to empty, which is_valid_id then rejects.
    size_t a = s.find_first_not_of(" \t\r\n\v\f");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(a, b - a + 1);
}

std::optional<std::string> read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return std::nullopt;
    std::stringstream ss;
    ss << f.rdbuf();
    // Only a stream error discards the text; an empty file still yields an empty string.
    if (f.bad()) return std::nullopt;
    return ss.str();
}

std::optional<std::filesystem::path> folder_for(bool device_key) {
    auto recorded = recorded_app_data_dir();
    std::filesystem::path dir;
    if (recorded)
        dir = device_key ? *recorded / "files" : *recorded;
    else
        dir = db::app_support_dir() / "com.tandrel.desktop";
    // When the folder cannot be created, callers get no path and quietly skip reading or writing.
    if (!db::create_private_dir(dir)) return std::nullopt;
    return dir;
}
}  // namespace

void set_app_data_dir(const std::filesystem::path& dir) {
    std::lock_guard lk(dir_mu);
    if (!app_data_dir_value) app_data_dir_value = dir;
}

std::optional<std::filesystem::path> recorded_app_data_dir() {
    std::lock_guard lk(dir_mu);
    return app_data_dir_value;
}

bool is_valid_id(std::string_view t) {
    // A 36-character UUID such as those from uuid::v4 passes; 65 characters, an underscore or a
    // dot fail.
    if (t.empty() || t.size() > 64) return false;
    for (char c : t)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    return true;
}

std::optional<std::filesystem::path> install_id_path() {
    auto dir = folder_for(false);
    if (!dir) return std::nullopt;
    return *dir / "install_id";
}

std::optional<std::filesystem::path> device_key_path() {
    auto dir = folder_for(true);
    if (!dir) return std::nullopt;
    return *dir / "device_key";
}

std::string get_or_create() {
    if (auto p = install_id_path()) {
        if (auto text = read_file(*p)) {
            std::string t = trim(*text);
            if (is_valid_id(t)) return t;
        }
    }
    std::string fresh = uuid::v4();
    // A failed write is ignored, so until one succeeds each call makes and returns a different
    // fresh id.
    if (auto p = install_id_path()) (void)files::write_private_atomic(*p, fresh);
    return fresh;
}

std::optional<std::string> read_existing_device_key() {
    auto p = device_key_path();
    if (!p) return std::nullopt;
    auto text = read_file(*p);
    if (!text) return std::nullopt;
    std::string t = trim(*text);
    if (!is_valid_id(t)) return std::nullopt;
    return t;
}

void write_device_key(const std::string& key) {
    if (auto p = device_key_path()) (void)files::write_private_atomic(*p, key);
}

std::string ping_body(const std::string& id) {
    // Plain nlohmann::json keeps keys sorted, so the body's member order is fixed.
    nlohmann::json j;  // sorted keys: app_version, install_id, os, platform
    j["app_version"] = kAppVersion;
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
    // The reply body is capped at 1 MiB (1 << 20 bytes).
    req.max_body_bytes = 1u << 20;
    auto resp = net::send(req);
    if (!resp) return std::nullopt;
    // Parsing without exceptions: malformed or non-object replies simply give no key.
    auto j = nlohmann::json::parse(resp->body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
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
        // The lock lives only for this block, so it is released before any network work.
        auto locked = app.db().lock();
        base = cloud_sync::config::effective_server_url(locked.conn());
    }
    std::string url = net::join_url(base, "/api/activation/ping");
    std::string body = ping_body(get_or_create());
    // The task holds copies of url and body, not app, and sends the ping after the 5 s delay.
    app.tasks().spawn_after(std::chrono::duration_cast<std::chrono::milliseconds>(kPingDelay),
                            [url, body] { send_ping(url, body); });
}

std::optional<std::string> ensure_device_key_registered(const std::string& base) {
    // A valid saved key is returned without any network request.
    if (auto key = read_existing_device_key()) return key;
    auto key = ping_once(net::join_url(base, "/api/activation/ping"), ping_body(get_or_create()));
    if (key && is_valid_id(*key)) write_device_key(*key);
    return key;
}

}  // namespace install_id
