// Where media and other data-folder files live, and their MIME types.
//
// data_dir() is the data folder: the folder the setup step recorded
// (install_id's APP_DATA_DIR), else the application-support folder joined
// with "com.tandrel.desktop"; it is created (0700) on every call.
// mime_from_ext() maps a file extension to the MIME type the page and the
// "files" scheme use.
//
// Threading: both take no lock of the program and may be called from any
// thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace commands::media {

// The data folder, created when missing; or "create {path}: {error}".
Result<std::filesystem::path> data_dir();

// "jpg"/"jpeg" → "image/jpeg", "png" → "image/png", "gif" → "image/gif",
// "webp" → "image/webp", ASCII case ignored; anything else, the empty
// extension included, → "application/octet-stream".
std::string mime_from_ext(std::string_view ext);

}  // namespace commands::media
