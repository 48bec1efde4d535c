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

Result<LocalUser> get_local_user(db::Connection& conn);

}  // namespace business::diagnostic
