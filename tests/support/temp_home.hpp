// Temporary folders for tests: a fresh folder removed with all it holds
// afterwards, and a temporary XDG_DATA_HOME built on one.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

// A fresh folder under the system's temporary folder, made when the object
// is and removed with everything in it when the object goes.  Its name
// begins "tandrel-{name}-", so a folder a killed run left says whose it was.
class TempDir {
public:
    explicit TempDir(const std::string& name = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return dir_ / name; }

private:
    std::filesystem::path dir_;
};

// A temporary XDG_DATA_HOME for one test: created fresh, pointed at by the
// environment while the object lives, removed afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path data_dir() const { return dir_.path() / "com.tandrel.desktop"; }

private:
    TempDir dir_;
    std::string old_;
    bool had_old_ = false;
};

// Runs tandrel-invoke with the given standard input under XDG_DATA_HOME=home
// and returns its standard output.  exit_status receives the exit status.
std::string run_driver(const std::filesystem::path& home, const std::string& input, int* exit_status = nullptr,
                       const std::string& extra_args = "");

}  // namespace testsupport
