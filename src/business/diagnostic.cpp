/*
 * Keeps one process-wide start-up state behind its own mutex, so storing, clearing and reading may
 * come from any thread, and reads the local user row through a caller's connection.
 */
#include "business/diagnostic.hpp"

#include <mutex>

namespace business::diagnostic {

namespace {
// Guards startup_state; every access below takes it, and startup_info returns a copy so no caller
// reads the state outside the lock.
std::mutex startup_mu;
StartupInfo startup_state;

jsonutil::OJson text_or_null(const std::optional<std::string>& t) { return t ? jsonutil::OJson(*t) : nullptr; }
}  // namespace

void set_startup_error(const std::string& text, const std::string& problem, const std::string& path,
                       std::optional<std::string> error_log) {
    std::lock_guard lk(startup_mu);
    // Storing an error also marks the server not ready; clearing restores the defaults, which are
    // ready with every text null.
    startup_state = StartupInfo{false, text, problem, path, std::move(error_log)};
}

void clear_startup_error() {
    std::lock_guard lk(startup_mu);
    startup_state = StartupInfo{};
}

StartupInfo startup_info() {
    std::lock_guard lk(startup_mu);
    return startup_state;
}

void to_json(jsonutil::OJson& j, const StartupInfo& s) {
    j = jsonutil::OJson::object();
    j["server_ready"] = s.server_ready;
    j["error"] = text_or_null(s.error);
    j["problem"] = text_or_null(s.problem);
    j["path"] = text_or_null(s.path);
    j["error_log"] = text_or_null(s.error_log);
}

Result<LocalUser> get_local_user(db::Connection& conn) {
    auto st = conn.prepare("SELECT id, name, email FROM \"User\" WHERE is_local = 1 LIMIT 1");
    if (!st) return st.error();
    auto row = st->step();
    if (!row) return row.error();
    // With no local user row the result is not found; only the id must be text, while name and
    // email may be null.
    if (!*row) return Error::not_found();
    LocalUser u;
    auto id = st->text("id");
    if (!id) return id.error();
    u.id = std::move(*id);
    auto name = st->opt_text("name");
    if (!name) return name.error();
    u.name = std::move(*name);
    auto email = st->opt_text("email");
    if (!email) return email.error();
    u.email = std::move(*email);
    return u;
}

}  // namespace business::diagnostic
