/*
 * Finds the data folder and builds paths in it. A folder recorded once under a mutex wins;
 * otherwise the application-support folder is joined with the program's identifier. data_dir
 * creates that folder private and, if that fails, builds an error text; get_db_path only names the
 * database file; create_private_dirs makes nested private folders one level at a time.
 */
#include "storage/data_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

#include "util/app_identity.hpp"
#include "util/files.hpp"

namespace db {

namespace {
std::mutex dir_mu;
std::optional<std::filesystem::path> app_data_dir_value;

// The data folder's path, recorded or derived; creates nothing.
std::filesystem::path folder() {
    {
        std::lock_guard lk(dir_mu);
        // The recorded value is copied under the lock, so the environment is read without holding
        // it.
        if (app_data_dir_value) return *app_data_dir_value;
    }
    auto base = app_support_dir();
    if (base.empty()) base = ".";
    return base / std::string(app_config::kIdentifier);
}
}  // namespace

std::filesystem::path app_support_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and falls through to HOME.
    if (xdg && *xdg && xdg[0] == '/') return std::filesystem::path(xdg);
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "share";
    return std::filesystem::path(".");
}

void set_app_data_dir(const std::filesystem::path& dir) {
    std::lock_guard lk(dir_mu);
    // The first store wins, so later calls cannot move the folder once paths are in use.
    if (!app_data_dir_value) app_data_dir_value = dir;
}

Result<std::filesystem::path> data_dir() {
    std::filesystem::path dir = folder();
    if (files::create_private_dir(dir)) return dir;
    std::error_code ec;
    // This is only a second try to get an error code; if it reports none, the text uses EEXIST's
    // message.
    std::filesystem::create_directories(dir, ec);
    std::string why = ec ? ec.message() : std::generic_category().message(EEXIST);
    return Error::message("create " + dir.string() + ": " + why);
}

std::filesystem::path get_db_path() { return folder() / "dev.db"; }

bool create_private_dirs(const std::filesystem::path& base, const std::filesystem::path& inside) {
    std::filesystem::path level = base;
    // For example, base "/d" and inside "a/b" create "/d/a" and then "/d/a/b"; a failure stops the
    // loop and keeps the levels already made.
    for (const auto& part : inside) {
        level /= part;
        if (!files::create_private_dir(level)) return false;
    }
    return true;
}

}  // namespace db
