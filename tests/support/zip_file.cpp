/*
 * Builds the archive on disk with libzip in a scratch folder and reads the finished file back as
 * bytes; the folder goes when the function returns.
 */
#include "support/zip_file.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <iterator>

#include "support/temp_home.hpp"

namespace testsupport {

std::string zip_file(const ZipEntries& entries) {
    TempDir dir("zip");
    std::string path = (dir.path() / "z.zip").string();
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    std::string bytes;
    if (z) {
        for (const auto& [name, data] : entries) {
            // With freep 0 the source borrows the entry's bytes, so `entries` must outlive
            // zip_close, which writes them.
            zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
            zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
        }
        EXPECT_EQ(zip_close(z), 0);
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    return bytes;
}

}  // namespace testsupport
