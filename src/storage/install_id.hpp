// Installation identity: the installation id and the device key
// (app/install_ping sends the installation ping).
//
// The id and key files live in the data folder (db::data_dir):
// "install_id", and "files/device_key" (a "device_key" directly in the data
// folder, where older versions could leave it, is still read when the
// other is missing).  Files are written whole
// (temporary file, rename), mode 0600, folders 0700.  Nothing here reports
// a failure: a missing or spoiled file becomes a fresh id or no key.
//
// Threading: any thread; no lock guards the files (the last writer wins).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace install_id {

// 1 to 64 characters of ASCII letters, digits and "-".
bool is_valid_id(std::string_view text);

std::optional<std::filesystem::path> install_id_path();
std::optional<std::filesystem::path> device_key_path();

// The installation id; made and saved on first use.  Never fails.
std::string get_or_create();
std::optional<std::string> read_existing_device_key();
void write_device_key(const std::string& key);

}  // namespace install_id
