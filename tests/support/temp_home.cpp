/*
 * Makes per-test scratch folders and removes them, points XDG_DATA_HOME at one for a test's
 * lifetime and then restores the earlier value, and runs the driver program through a shell. The
 * driver's input is written to a file in the given home first, so the child reads ordinary
 * standard input and its whole standard output comes back as a string.
 */
#include "support/temp_home.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <random>

namespace testsupport {

TempDir::TempDir(const std::string& name) {
    std::random_device rd;
    // The process id plus a random number keeps apart the folders of parallel test processes and
    // of several objects in one process.
    dir_ = std::filesystem::temp_directory_path() /
           ("tandrel-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
}

TempHome::TempHome() {
    if (const char* o = std::getenv("XDG_DATA_HOME")) {
        old_ = o;
        had_old_ = true;
    }
    ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
}

TempHome::~TempHome() {
    if (had_old_)
        ::setenv("XDG_DATA_HOME", old_.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

std::string run_driver(const std::filesystem::path& home, const std::string& input, int* exit_status,
                       const std::string& extra_args) {
    auto in_file = home / "driver-input.txt";
    {
        std::ofstream f(in_file, std::ios::binary);
        f << input;
    }
    std::string cmd = "XDG_DATA_HOME='" + home.string() + "' '" TANDREL_INVOKE_PATH "' " + extra_args + " < '" +
                      in_file.string() + "' 2>/dev/null";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int st = ::pclose(p);
    // A child that did not exit normally, for example one killed by a signal, reports -1.
    if (exit_status) *exit_status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

}  // namespace testsupport
