// "get_local_user" and "get_startup_info".
#include "business/diagnostic.hpp"
#include "commands/dispatch.hpp"

namespace commands::diagnostic {

namespace {

// Prefixes a failed lookup's text with "no local user: "; a found user passes through as it came.
Result<business::diagnostic::LocalUser> get_local_user(db::Connection& conn) {
    auto u = business::diagnostic::get_local_user(conn);
    if (!u) return Error::message("no local user: " + u.error().to_text());
    return u;
}

// Only the first row holds the Database lock; startup info takes no connection.
const dispatch::Registrar kRows{
    dispatch::locked("get_local_user", get_local_user),
    dispatch::call("get_startup_info", business::diagnostic::startup_info),
};
}  // namespace

}  // namespace commands::diagnostic
