// A scratch folder and stand-in conversion children for the tests of the
// conversion child.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "convert/convert.hpp"
#include "support/temp_home.hpp"

namespace convertfixture {

namespace fs = std::filesystem;

// A scratch folder removed at the end of the test.
struct Scratch {
    testsupport::TempDir tmp{"convert"};
    const fs::path dir = tmp.path();
    std::string write(const std::string& name, const std::string& bytes) const {
        fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

// A stand-in child: a shell script run in place of the program.
inline convert::SidecarOptions script_child(const Scratch& s, const std::string& body,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::string path = s.write("child.sh", "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    convert::SidecarOptions o;
    o.executable = path;
    o.timeout = timeout;
    return o;
}

inline std::string failure(const Result<convert::ConvertResult>& r) {
    EXPECT_FALSE(r.ok());
    return r.ok() ? std::string() : r.error().to_text();
}

}  // namespace convertfixture
