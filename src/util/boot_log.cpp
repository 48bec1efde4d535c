/*
 * Keeps the start-up log's path behind its own mutex and appends each record by opening, writing
 * and closing the file. init must run first. Before it, append_to_log finds no path and reports
 * success without writing, so log and record_panic write nothing. init also installs on_terminate,
 * which turns an uncaught exception into a PANIC record before aborting.
 */
#include "util/boot_log.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>

#include "util/files.hpp"
#include "util/time.hpp"

namespace boot_log {

namespace {
// path_mu is held only while log_path is copied or replaced, never during a file write, so a slow
// disk never blocks another thread that reads the path.
std::mutex path_mu;
std::optional<std::filesystem::path> log_path;

// Returns a copy, so the caller writes with the lock already released.
std::optional<std::filesystem::path> current_path() {
    std::lock_guard lk(path_mu);
    return log_path;
}

[[noreturn]] void on_terminate() {
    std::string what = "terminate called";
    // An active exception is rethrown only to read its message: a std::exception gives what(), and
    // anything else gives the unknown-exception text.
    if (auto ep = std::current_exception()) {
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = std::string("terminate called after throwing: ") + e.what();
        } catch (...) {
            what = "terminate called after throwing an unknown exception";
        }
    }
    record_panic(what);
    std::abort();
}
}  // namespace

std::string time_text() { return "unix:" + std::to_string(timeutil::unix_seconds(timeutil::now())); }

bool append_to_log(std::string_view text) {
    auto p = current_path();
    // Having no path yet counts as success, so callers see no failure before init.
    if (!p) return true;
    int fd = ::open(p->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t off = 0;
    bool ok = true;
    while (off < text.size()) {
        ssize_t n = ::write(fd, text.data() + off, text.size() - off);
        // A zero or failed write stops the loop. A short write continues from off, so the text
        // lands whole and in order.
        if (n <= 0) {
            ok = false;
            break;
        }
        off += static_cast<size_t>(n);
    }
    ::close(fd);
    return ok;
}

void log(std::string_view message) {
    std::string line = "[" + time_text() + "] ";
    line.append(message);
    line += '\n';
    (void)append_to_log(line);
}

void record_panic(std::string_view what) {
    std::string rec = "PANIC at " + time_text() + "\n";
    rec.append(what);
    rec += '\n';
    (void)append_to_log(rec);
}

void record_escaped(std::string_view where, const std::exception* e) {
    record_panic(std::string(where) + ": " + (e ? e->what() : "unknown exception"));
}

void init(const std::filesystem::path& data_dir) {
    files::create_private_dir(data_dir);
    {
        std::lock_guard lk(path_mu);
        log_path = data_dir / "boot.log";
    }
    // A log an older install wrote with the umask's mode is made private.
    if (::chmod((data_dir / "boot.log").c_str(), 0600) != 0 && errno != ENOENT) {}
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The executable link or the working folder may not resolve; "<unknown>" is then written so
    // the header still appears.
    std::string exe_text = ec ? "<unknown>" : exe.string();
    auto cwd = std::filesystem::current_path(ec);
    std::string cwd_text = ec ? "<unknown>" : cwd.string();
    std::string header = "\n=== boot at " + time_text() + " ===\n  pid=" + std::to_string(::getpid()) +
                         "\n  exe=" + exe_text + "\n  cwd=" + cwd_text + "\n  data_dir=" + data_dir.string() + "\n";
    (void)append_to_log(header);
    // Installed last, after the header, so a terminate record always follows this launch's header.
    std::set_terminate(on_terminate);
}

void reset_for_tests() {
    std::lock_guard lk(path_mu);
    log_path.reset();
}

}  // namespace boot_log
