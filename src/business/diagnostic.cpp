#include "business/diagnostic.hpp"

#include <mutex>

namespace business::diagnostic {

namespace {
std::mutex startup_error_mu;
std::optional<std::string> startup_error_text;
}  // namespace

void set_startup_error(const std::string& text) {
    std::lock_guard lk(startup_error_mu);
    if (!startup_error_text) startup_error_text = text;
}

std::optional<std::string> startup_error() {
    std::lock_guard lk(startup_error_mu);
    return startup_error_text;
}

void to_json(jsonutil::OJson& j, const StartupInfo& s) {
    j = jsonutil::OJson::object();
    j["server_ready"] = s.server_ready;
    j["error"] = s.error ? jsonutil::OJson(*s.error) : jsonutil::OJson(nullptr);
}

Result<LocalUser> get_local_user(db::Connection& conn) {
    auto st = conn.prepare("SELECT id, name, email FROM \"User\" WHERE is_local = 1 LIMIT 1");
    if (!st) return st.error();
    auto row = st->step();
    if (!row) return row.error();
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
