// A temporary XDG_DATA_HOME for one test: created fresh, pointed at by the
// environment while the object lives, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

class TempHome {
public:
    TempHome();
    ~TempHome();
    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path data_dir() const { return dir_ / "com.tandrel.desktop"; }

private:
    std::filesystem::path dir_;
    std::string old_;
    bool had_old_ = false;
};

// Runs tandrel-invoke with the given standard input under XDG_DATA_HOME=home
// and returns its standard output.  exit_status receives the exit status.
std::string run_driver(const std::filesystem::path& home, const std::string& input, int* exit_status = nullptr,
                       const std::string& extra_args = "");

}  // namespace testsupport
