// The local user lookup and the start-up state record.  Operations take a
// connection; the caller holds the Database lock.
#pragma once

#include <optional>
#include <string>

#include "storage/db.hpp"
#include "storage/models.hpp"
#include "util/json.hpp"

namespace business::diagnostic {

using LocalUser = models::LocalUser;

struct StartupInfo {
    bool server_ready = true;
    std::optional<std::string> error;
};
void to_json(jsonutil::OJson& j, const StartupInfo& s);

// The set-once text of a database start-up failure ("Failed to initialize
// database: {}"), stored by the start-up; a second store is ignored.  Any
// thread (a small lock of its own).
void set_startup_error(const std::string& text);
std::optional<std::string> startup_error();

Result<LocalUser> get_local_user(db::Connection& conn);

}  // namespace business::diagnostic
