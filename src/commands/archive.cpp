#include "commands/archive.hpp"

#include <iostream>

#include "app/boot_log.hpp"
#include "business/archive_sweep.hpp"
#include "app/dispatch.hpp"

namespace commands::archive {

Result<uint64_t> archive_sweep(db::Database& database) {
    auto locked = database.lock();
    return business::archive_sweep::sweep_archives(locked.conn(), timeutil::now());
}

void startup_sweep(db::Database& database) {
    auto locked = database.lock();
    auto n = business::archive_sweep::sweep_archives(locked.conn(), timeutil::now());
    if (!n) {
        std::string text = "[archive] sweep failed: " + n.error().to_text();
        boot_log::log(text);
        std::cerr << text << "\n";
    } else if (*n > 0) {
        std::string text = "[archive] sweep archived " + std::to_string(*n) + " items at startup";
        boot_log::log(text);
        std::cerr << text << "\n";
    } else {
        boot_log::log("[archive] sweep: nothing to archive");
    }
}

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::reply;
using dispatch::Runs;

const dispatch::Registrar rows{
    {"archive_sweep", Runs::call,
     [](platform::App& app, Args& a) -> Outcome {
         std::string user_id;  // required by the command; the sweep covers every user
         if (!a.text("user_id", user_id)) return a.failure();
         return reply(archive_sweep(app.db()));
     }},
};
}  // namespace

}  // namespace commands::archive
