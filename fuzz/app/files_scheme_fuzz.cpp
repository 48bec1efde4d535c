// Arbitrary bytes as a request of the "files" scheme, of the app origin and
// as a navigation target.  The "files" answer must never carry a file from
// outside the data folder or one of the program's private files.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "app/config.hpp"
#include "app/files_scheme.hpp"
#include "app/shell_bridge.hpp"
#include "fuzz_target.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& base() {
    static const fs::path dir = [] {
        fs::path root = fs::temp_directory_path() / ("tandrel-files-fuzz-" + std::to_string(::getpid()));
        fs::path data = root / "com.tandrel.desktop";
        fs::create_directories(data / "avatars");
        fs::create_directories(data / "files");
        std::ofstream(root / "outside.png") << "SECRET-OUTSIDE";
        std::ofstream(data / "dev.db") << "SECRET-PRIVATE";
        std::ofstream(data / "files" / "device_key") << "SECRET-PRIVATE";
        std::ofstream(data / "avatars" / "a.png") << "avatar";
        std::error_code ec;
        fs::create_symlink(root / "outside.png", data / "avatars" / "out.png", ec);
        fs::create_directory_symlink(root, data / "up", ec);
        return data;
    }();
    return dir;
}

int run(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    auto r = files_scheme::serve_from(base(), input);
    if (r.status == 200 && r.body.rfind("SECRET-", 0) == 0) __builtin_trap();
    if (r.status != 200 && !r.body.empty()) __builtin_trap();

    static const unsigned char kEmpty[] = {0x06};  // Brotli for the empty text
    static const app_config::EmbeddedAsset kTable[] = {{"/index.html", kEmpty, 1}};
    auto asset = app_config::lookup_asset(kTable, input);
    if (asset && asset->key != "/index.html") __builtin_trap();

    (void)shell_bridge::classify_navigation(input);
    return 0;
}

const fuzz::Target target("files_scheme", run);

}  // namespace
