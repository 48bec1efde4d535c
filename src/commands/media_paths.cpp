/*
 * Finds the data folder and maps file extensions to MIME types. data_dir prefers the recorded
 * folder and otherwise builds one under the application-support folder, then has
 * db::create_private_dir make it. mime_from_ext lowercases ASCII letters before comparing, so
 * "PNG" and "png" give the same type.
 */
#include "commands/media_paths.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/install_id.hpp"
#include "storage/db.hpp"

namespace commands::media {

Result<std::filesystem::path> data_dir() {
    std::filesystem::path dir;
    if (auto recorded = install_id::recorded_app_data_dir()) {
        dir = *recorded;
    } else {
        auto base = db::app_support_dir();
        // With no support folder known, the data folder goes under the working directory.
        if (base.empty()) base = ".";
        dir = base / "com.tandrel.desktop";
    }
    if (db::create_private_dir(dir)) return dir;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // When create_directories reports no error of its own, the message falls back to the EEXIST
    // text.
    std::string why = ec ? ec.message() : std::generic_category().message(EEXIST);
    return Error::message("create " + dir.string() + ": " + why);
}

std::string mime_from_ext(std::string_view ext) {
    std::string lower(ext);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
    if (lower == "png") return "image/png";
    if (lower == "gif") return "image/gif";
    if (lower == "webp") return "image/webp";
    return "application/octet-stream";
}

}  // namespace commands::media
