// Installation identity: the installation id, the device key, the
// installation ping, and the recorded data folder.
//
// APP_DATA_DIR is the process-wide, set-once data folder recorded by the
// setup step from the shell.  The id and key files live there ("install_id",
// "files/device_key"), or in the application-support folder's
// "com.tandrel.desktop" before it is recorded.  Files are written whole
// (temporary file, rename), mode 0600, folders 0700.  Nothing here reports
// a failure: a missing or spoiled file becomes a fresh id or no key.
//
// Threading: any thread; no lock guards the files (the last writer wins).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
struct App;
}

namespace install_id {

// Stores the data folder once; a second store is ignored.
void set_app_data_dir(const std::filesystem::path& dir);
std::optional<std::filesystem::path> recorded_app_data_dir();

// 1 to 64 characters of ASCII letters, digits and "-".
bool is_valid_id(std::string_view text);

std::optional<std::filesystem::path> install_id_path();
std::optional<std::filesystem::path> device_key_path();

// The installation id; made and saved on first use.  Never fails.
std::string get_or_create();
std::optional<std::string> read_existing_device_key();
void write_device_key(const std::string& key);

// {"app_version":"1.3.18","install_id":…,"os":"linux","platform":"desktop"}
std::string ping_body(const std::string& install_id);

// Reads the service address under the Database lock, then sends the ping
// 5 s later on the worker pool.  Returns at once; failures stay silent.
void spawn_first_launch_ping(platform::App& app);
// Sends the ping now (no wait) and stores a valid returned key.
void send_ping(const std::string& url, const std::string& body);
// The saved device key, or one obtained from the service by a ping.
std::optional<std::string> ensure_device_key_registered(const std::string& base);

}  // namespace install_id
