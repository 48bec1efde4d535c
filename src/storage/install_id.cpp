/*
 * Finds, reads and writes the installation id and the device key under db::data_dir. Reads go
 * through read_file and trim, and only text that passes is_valid_id is accepted. get_or_create
 * returns the stored id when valid, otherwise a fresh v4 UUID that it tries to save. The device
 * key is read from files/device_key, falling back to a device_key directly in the data folder only
 * when the first file does not exist.
 */
#include "storage/install_id.hpp"

#include <fstream>
#include <sstream>

#include "storage/data_dir.hpp"
#include "util/files.hpp"
#include "util/uuid.hpp"

namespace install_id {

namespace {
// Strips ASCII whitespace from both ends, so "  abc\n" gives "abc". All-whitespace text gives an
// empty string, which is_valid_id rejects.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n\v\f");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(a, b - a + 1);
}

std::optional<std::string> read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return std::nullopt;
    std::stringstream ss;
    ss << f.rdbuf();
    // A read error gives nullopt, not partial text.
    if (f.bad()) return std::nullopt;
    return ss.str();
}

// Where each file lives, chosen here once: the installation id in the data
// folder itself, the device key in its private "files" folder.
enum class Place { data_folder, files_folder };
constexpr const char* kFilesFolder = "files";

// Each call for the files folder makes sure it exists with private permissions. If that fails,
// there is no path and so no key.
std::optional<std::filesystem::path> folder_for(Place place) {
    auto dir = db::data_dir();
    if (!dir) return std::nullopt;
    if (place == Place::data_folder) return *dir;
    auto files = *dir / kFilesFolder;
    if (!files::create_private_dir(files)) return std::nullopt;
    return files;
}

std::optional<std::string> valid_key_in(const std::filesystem::path& p) {
    auto text = read_file(p);
    if (!text) return std::nullopt;
    std::string t = trim(*text);
    if (!is_valid_id(t)) return std::nullopt;
    return t;
}
}  // namespace

bool is_valid_id(std::string_view t) {
    // A v4 UUID of 36 characters fits both the length and the character rules.
    if (t.empty() || t.size() > 64) return false;
    for (char c : t)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    return true;
}

std::optional<std::filesystem::path> install_id_path() {
    auto dir = folder_for(Place::data_folder);
    if (!dir) return std::nullopt;
    return *dir / "install_id";
}

std::optional<std::filesystem::path> device_key_path() {
    auto dir = folder_for(Place::files_folder);
    if (!dir) return std::nullopt;
    return *dir / "device_key";
}

std::string get_or_create() {
    if (auto p = install_id_path()) {
        if (auto text = read_file(*p)) {
            std::string t = trim(*text);
            if (is_valid_id(t)) return t;
        }
    }
    std::string fresh = uuid::v4();
    // A failed write is ignored, so the next call makes a different id.
    if (auto p = install_id_path()) (void)files::write_private_atomic(*p, fresh);
    return fresh;
}

std::optional<std::string> read_existing_device_key() {
    auto p = device_key_path();
    if (!p) return std::nullopt;
    // If the file exists but holds an invalid key, the answer is no key; the older location is not
    // tried.
    if (std::filesystem::exists(*p)) return valid_key_in(*p);
    // A key an older version wrote before its data folder was recorded,
    // directly in the data folder.
    auto dir = folder_for(Place::data_folder);
    if (!dir) return std::nullopt;
    return valid_key_in(*dir / "device_key");
}

void write_device_key(const std::string& key) {
    if (auto p = device_key_path()) (void)files::write_private_atomic(*p, key);
}

}  // namespace install_id
