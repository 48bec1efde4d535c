#include "util/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "util/uuid.hpp"

namespace files {

namespace {

std::atomic<int> recorded_user_umask{-1};

// The mask in force, from /proc (umask() cannot read it without setting it,
// which would race with other threads creating files); 022 when unknown.
unsigned current_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

}  // namespace

void narrow_process_umask() {
    const mode_t found = ::umask(077);
    int expected = -1;
    recorded_user_umask.compare_exchange_strong(expected, static_cast<int>(found & 0777));
}

unsigned user_umask() {
    int recorded = recorded_user_umask.load();
    return recorded >= 0 ? static_cast<unsigned>(recorded) : current_umask();
}

unsigned user_file_mode() { return 0666u & ~user_umask(); }

void create_user_dirs(const std::filesystem::path& dir, std::error_code& ec) {
    ec.clear();
    if (dir.empty()) return;
    if (std::filesystem::is_directory(dir, ec)) return;
    ec.clear();
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        create_user_dirs(dir.parent_path(), ec);
        if (ec) return;
    }
    if (::mkdir(dir.c_str(), 0700) != 0) {
        if (errno == EEXIST && std::filesystem::is_directory(dir, ec)) return;
        ec = std::error_code(errno, std::generic_category());
        return;
    }
    // Made private first, then opened up to what the user's mask allows.
    if (::chmod(dir.c_str(), 0777u & ~user_umask()) != 0) ec = std::error_code(errno, std::generic_category());
}

namespace {

// True when no process has the id (a process we may not signal is alive).
bool process_gone(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Removes the temporary files "{name}.part-{pid}-{random}" (and the older
// "{name}.part-{pid}") that a write of this same file left when its process
// was killed between write and rename: our own plain files only, of
// processes that no longer run.  A write running at the same moment in a
// live process keeps its own.
void remove_stale_parts(const std::filesystem::path& p) {
    const std::string target = p.filename().string();
    std::error_code ec;
    const std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_stale_part(it->path().filename().string(), target)) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        ::unlink(it->path().c_str());
    }
}

constexpr size_t kRandomDigits = 8;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool is_stale_part(std::string_view name, std::string_view target) {
    const size_t prefix = target.size() + 6;  // ".part-"
    if (name.size() <= prefix || name.substr(0, target.size()) != target || name.substr(target.size(), 6) != ".part-")
        return false;
    std::string_view rest = name.substr(prefix);
    // "{pid}-{random}", or "{pid}" alone as older versions named it.
    if (const size_t dash = rest.find('-'); dash != std::string_view::npos) {
        std::string_view random = rest.substr(dash + 1);
        if (random.size() != kRandomDigits || !std::all_of(random.begin(), random.end(), is_hex)) return false;
        rest = rest.substr(0, dash);
    }
    if (rest.empty() || rest.size() > 10) return false;
    long pid = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return false;
        pid = pid * 10 + (c - '0');
    }
    return pid != static_cast<long>(::getpid()) && process_gone(pid);
}

// The temporary is "{target}.part-{pid}-{8 hex digits}": a fresh random
// name beside the target, created exclusively (never a file or link
// someone placed there) with mode 0600 and checked to be our own plain
// file.  is_stale_part knows it, and the older "{target}.part-{pid}".
Result<PrivateAtomicFile> PrivateAtomicFile::open(const std::filesystem::path& p) {
    remove_stale_parts(p);
    // A fresh name that nobody else can have prepared: created here or not
    // at all (O_EXCL), never through a link, private from the start.
    const std::string prefix = p.string() + ".part-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::filesystem::path tmp = prefix + uuid::v4().substr(0, kRandomDigits);
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Error::message(std::strerror(errno));
        }
        PrivateAtomicFile file(p, std::move(tmp), fd);
        // What was made must be ours: a plain file of this user, open to
        // nobody else.
        struct stat st {};
        if (::fstat(fd, &st) != 0) return file.fail(errno).error();
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return file.fail(EPERM).error();
        if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) return file.fail(errno).error();
        return file;
    }
    return Error::message(std::strerror(EEXIST));
}

PrivateAtomicFile::PrivateAtomicFile(PrivateAtomicFile&& o) noexcept
    : target_(std::move(o.target_)), tmp_(std::move(o.tmp_)), fd_(std::exchange(o.fd_, -1)) {}

PrivateAtomicFile::~PrivateAtomicFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(tmp_.c_str());
}

Result<void> PrivateAtomicFile::fail(int error) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink(tmp_.c_str());
    return Error::message(std::strerror(error));
}

Result<void> PrivateAtomicFile::write(std::string_view bytes) {
    if (fd_ < 0) return Error::message(std::strerror(EBADF));
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : EIO);
        off += static_cast<size_t>(n);
    }
    return success();
}

Result<void> PrivateAtomicFile::commit() {
    if (fd_ < 0) return Error::message(std::strerror(EBADF));
    if (::fsync(fd_) != 0) return fail(errno);
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp_.c_str());
        return Error::message(std::strerror(e));
    }
    if (std::rename(tmp_.c_str(), target_.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp_.c_str());
        return Error::message(std::strerror(e));
    }
    return success();
}

Result<void> write_private_atomic(const std::filesystem::path& p, const std::string& bytes) {
    auto file = PrivateAtomicFile::open(p);
    if (!file) return file.error();
    TRY(file->write(bytes));
    return file->commit();
}

bool is_safe_component(std::string_view part) {
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part)
        if (c == '/' || c == '\0' || c == '\\') return false;
    return true;
}

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view key) {
    if (key.empty() || key.front() == '/') return std::nullopt;
    std::filesystem::path out = base;
    size_t start = 0;
    while (start <= key.size()) {
        size_t slash = key.find('/', start);
        std::string_view part =
            key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!is_safe_component(part)) return std::nullopt;
        out /= std::string(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // Symlinks inside the data folder must not lead out of it.
    if (!resolve_within(base, out)) return std::nullopt;
    return out;
}

bool is_within(const std::filesystem::path& base_in, const std::filesystem::path& path_in) {
    std::filesystem::path base = base_in.lexically_normal();
    const std::filesystem::path path = path_in.lexically_normal();
    if (base == ".") base.clear();
    if (base.is_absolute() != path.is_absolute()) return false;
    auto b = base.begin(), be = base.end();
    auto p = path.begin(), pe = path.end();
    for (; b != be; ++b, ++p) {
        // A trailing separator normalises to an empty last element.
        if (b->empty()) break;
        if (p == pe || *p != *b) return false;
    }
    // Only below an empty relative base can a ".." be left over.
    for (; p != pe; ++p)
        if (*p == "..") return false;
    return true;
}

std::optional<std::filesystem::path> resolve_within(const std::filesystem::path& base,
                                                    const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path real_base = std::filesystem::canonical(base, ec);
    if (ec) return std::nullopt;
    std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
    if (ec || !is_within(real_base, real)) return std::nullopt;
    return real;
}

bool create_private_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) == 0) return true;
    // A folder made earlier (by an older install, with the umask's mode) is
    // tightened too; never through a symbolic link.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::filesystem::is_directory(dir, ec);
    if ((st.st_mode & 07777) != 0700) ::chmod(dir.c_str(), 0700);
    return true;
}

}  // namespace files
