#include "support/zip_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace testsupport {

std::string zip_file(const ZipEntries& entries) {
    namespace fs = std::filesystem;
    std::random_device rd;
    fs::path dir =
        fs::temp_directory_path() / ("tandrel-zip-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir);
    std::string path = (dir / "z.zip").string();
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    std::string bytes;
    if (z) {
        for (const auto& [name, data] : entries) {
            zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
            zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
        }
        EXPECT_EQ(zip_close(z), 0);
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return bytes;
}

}  // namespace testsupport
