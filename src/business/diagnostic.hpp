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

// The start-up state: whether the database file opened, and when it did
// not, the failure's text ("Failed to initialize database: {}"), why
// (db::open_problem_name: "damaged", "read_only", "locked", "disk_full",
// "cannot_open") and the file's path, from which the page says in words what
// is wrong and what to do, and the file the details were written to (none
// when the folder could not take it).
struct StartupInfo {
    bool server_ready = true;
    std::optional<std::string> error;
    std::optional<std::string> problem;
    std::optional<std::string> path;
    std::optional<std::string> error_log;
};
// {"server_ready", "error", "problem", "path", "error_log"}, nulls where there is nothing.
void to_json(jsonutil::OJson& j, const StartupInfo& s);

// The database start-up failure, stored by the start-up (a later store
// replaces it: the file held by another program may turn out damaged once
// let go); cleared when the file opens after all.  Any thread (a small lock
// of its own).
void set_startup_error(const std::string& text, const std::string& problem, const std::string& path,
                       std::optional<std::string> error_log = std::nullopt);
void clear_startup_error();
StartupInfo startup_info();

Result<LocalUser> get_local_user(db::Connection& conn);

}  // namespace business::diagnostic
