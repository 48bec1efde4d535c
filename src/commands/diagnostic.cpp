// "get_local_user" and "get_startup_info".
#include "business/diagnostic.hpp"
#include "commands/dispatch.hpp"
#include "commands/under_lock.hpp"

namespace commands::diagnostic {

Result<business::diagnostic::LocalUser> get_local_user(db::Database& database) {
    auto u = under_lock(database, business::diagnostic::get_local_user);
    if (!u) return Error::message("no local user: " + u.error().to_text());
    return u;
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"get_local_user", Runs::call,
     [](platform::App& app, Args&) -> Outcome { return dispatch::reply(get_local_user(app.db())); }},
    {"get_startup_info", Runs::call,
     [](platform::App&, Args&) -> Outcome {
         jsonutil::OJson j = business::diagnostic::startup_info();
         return Outcome::success(std::move(j));
     }},
};
}  // namespace

}  // namespace commands::diagnostic
