// Text file access of the Markdown editor: read with encoding recognition,
// atomic save in the file's encoding, file facts and modification times.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "md_editor/internal.hpp"
#include "md_editor/md_editor.hpp"
#include "storage/db_problems.hpp"
#include "util/files.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace md_editor {

namespace detail {

namespace {
std::atomic<WriteFn> g_write{&::write};

// The folder part of a path: "" for a bare file name.
std::string parent_of(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

std::string base_of(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The file a path finally names after following symbolic links (the path
// itself when it is not a link or does not exist).
bool resolve_links(const std::string& path, std::string& out, int& err) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = p;
            return true;
        }
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
            if (n < 0) {
                err = errno;
                return false;
            }
            if (static_cast<size_t>(n) < target.size()) {
                target.resize(static_cast<size_t>(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        if (!target.empty() && target[0] == '/') {
            p = target;
        } else {
            const std::string dir = parent_of(p);
            p = dir.empty() ? target : dir + "/" + target;
        }
    }
    err = ELOOP;
    return false;
}

bool write_all(int fd, const std::string& bytes, int& err) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    const WriteFn write_fn = g_write.load();
    while (left > 0) {
        const ssize_t n = write_fn(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) {
            err = EIO;
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// A file the user made read-only is not replaced: the save stops as the
// plain write would (as root, too, a file without any write bit counts as
// read-only).
bool writable(const std::string& path, const struct stat& st) {
    return (st.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
}

// Removes temporary files of our own naming ("{prefix}XXXXXXXX.tmp") that
// an earlier save, killed between write and rename, left beside the file.
// Only ones untouched for a while go, so a save running at the same moment
// in another process keeps its own.
void remove_stale_temporaries(const std::string& prefix) {
    constexpr int64_t kStaleSeconds = 15 * 60;
    const std::filesystem::path p(prefix);
    const std::string dir = p.parent_path().string();
    const std::string start = p.filename().string();
    std::error_code ec;
    std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec), end;
    const auto now = std::chrono::system_clock::now();
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != start.size() + 12 || name.compare(0, start.size(), start) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        bool id = true;
        for (size_t i = start.size(); i < start.size() + 8; ++i)
            id = id && std::isxdigit(static_cast<unsigned char>(name[i]));
        if (!id) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
        if (now - modified < std::chrono::seconds(kStaleSeconds)) continue;
        ::unlink(it->path().c_str());
    }
}

// The plain write, for a writable file in a folder where no temporary file
// can be made: truncate, write, fsync.
std::optional<SaveFailure> write_in_place(const std::string& target, const std::string& bytes) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return SaveFailure{SaveStage::create_file, os_error_text(errno)};
    int err = 0;
    if (!write_all(fd, bytes, err) || (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)) {
        if (err == 0) err = errno;
        ::close(fd);
        return SaveFailure{SaveStage::write, os_error_text(err)};
    }
    if (::close(fd) != 0 && errno != EINTR) return SaveFailure{SaveStage::write, os_error_text(errno)};
    return std::nullopt;
}

// ".NAME." for a temporary file beside NAME: the 8-character id and
// ".tmp" follow.  A legal name close to the folder's length limit is cut
// (on a UTF-8 character boundary) so that the temporary name fits too.
size_t name_max(const std::string& dir) {
    long limit = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

std::string temp_prefix(const std::string& dir, const std::string& base) {
    constexpr size_t kAdded = 1 + 1 + 8 + 4;  // "." NAME "." id ".tmp"
    const size_t max_name = name_max(dir);
    size_t keep = base.size();
    if (keep + kAdded > max_name) {
        keep = utf8::cut(base, max_name > kAdded ? max_name - kAdded : 0).size();
    }
    return (dir.empty() ? std::string() : dir + "/") + "." + base.substr(0, keep) + ".";
}

void sync_folder(const std::string& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
}  // namespace

std::string os_error_text(int err) {
    char buf[256];
    const char* text = ::strerror_r(err, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(err) + ")";
}

WriteFn set_write_for_tests(WriteFn fn) { return g_write.exchange(fn ? fn : &::write); }

std::optional<SaveFailure> save_atomically(const std::string& path, const std::string& bytes) {
    if (path.empty()) return SaveFailure{SaveStage::create_file, os_error_text(ENOENT)};
    // The system would cut the name at the NUL and write another file.
    if (has_nul(path)) return SaveFailure{SaveStage::create_file, "file name contained an unexpected NUL byte"};
    const std::string dir = parent_of(path);
    if (!dir.empty()) {
        std::error_code ec;
        files::create_user_dirs(dir, ec);
        if (ec) return SaveFailure{SaveStage::create_dir, os_error_text(ec.value())};
    }

    std::string target;
    int err = 0;
    if (!resolve_links(path, target, err)) return SaveFailure{SaveStage::create_file, os_error_text(err)};
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return SaveFailure{SaveStage::create_file, os_error_text(EISDIR)};
    // A FIFO or a device would block or misbehave; only plain files are saved.
    if (exists && !S_ISREG(existing.st_mode)) return SaveFailure{SaveStage::create_file, "Not a regular file"};
    if (exists && !writable(target, existing)) return SaveFailure{SaveStage::read_only, os_error_text(EACCES)};

    const std::string target_dir = parent_of(target);
    const std::string base = base_of(target);
    if (base.size() > name_max(target_dir)) return SaveFailure{SaveStage::create_file, os_error_text(ENAMETOOLONG)};
    const std::string prefix = temp_prefix(target_dir, base);
    remove_stale_temporaries(prefix);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = prefix + uuid::v4().substr(0, 8) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int e = errno;
        if (exists && (e == EACCES || e == EPERM || e == EROFS)) return write_in_place(target, bytes);
        return SaveFailure{SaveStage::create_file, os_error_text(e)};
    }

    auto fail = [&](int e) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return SaveFailure{SaveStage::write, os_error_text(e)};
    };
    if (exists) {
        // Keep the file's permissions and, where allowed, its owner.
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0 && ::fchown(fd, -1, existing.st_gid) != 0) {}
        if (::fchmod(fd, existing.st_mode & 07777) != 0) return fail(errno);
    } else if (::fchmod(fd, static_cast<mode_t>(files::user_file_mode())) != 0) {
        // A new file gets the user's usual mode, not the program's narrower one.
        return fail(errno);
    }
    if (!write_all(fd, bytes, err)) return fail(err);
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR) return fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
    sync_folder(target_dir);
    return std::nullopt;
}

std::string save_failure_text(const SaveFailure& failure, CreateFileText create_file) {
    // A full disk is said in words, as everywhere else, whatever the stage.
    if (db::says_disk_full(failure.reason)) return db::kDiskFullText;
    switch (failure.stage) {
        case SaveStage::create_dir:
            return "创建目录失败: " + failure.reason;
        case SaveStage::create_file:
            if (create_file == CreateFileText::as_write) break;
            [[fallthrough]];
        case SaveStage::read_only:
            return "创建文件失败: " + failure.reason;
        case SaveStage::write:
            break;
    }
    return "写入失败: " + failure.reason;
}

}  // namespace detail

using detail::os_error_text;

namespace {
bool is_regular_file(const std::string& path) {
    struct stat st {};
    return !detail::has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string missing_text(const std::string& path) { return "文件不存在: " + path; }

bool starts_with_utf8_bom(const std::string& bytes) {
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
           static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF;
}
}  // namespace

Result<ReadResult> read_md_file(const std::string& path) {
    return read_md_file_up_to(path, kMaxEditorFileBytes, "文件过大（超过 5 MB），无法在编辑器中打开");
}

Result<ReadResult> read_md_file_up_to(const std::string& path, uint64_t max_bytes, const std::string& too_large) {
    if (!is_regular_file(path)) return Error::message(missing_text(path));
    // Non-blocking, so that a file swapped for a FIFO after the check
    // cannot hang the open; the type is checked again on the open file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Error::message("打开失败: " + os_error_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error::message(missing_text(path));
    }
    // Sized before anything is read; a file that grows meanwhile is
    // refused when it passes the bound.
    if (static_cast<uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return Error::message(too_large);
    }
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            return Error::message("读取失败: " + os_error_text(e));
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
        if (bytes.size() > max_bytes) {
            ::close(fd);
            return Error::message(too_large);
        }
    }
    ::close(fd);

    ReadResult r;
    r.size_bytes = bytes.size();
    if (bytes.size() > 2 && starts_with_utf8_bom(bytes)) {
        std::string_view body(bytes.data() + 3, bytes.size() - 3);
        if (utf8::is_valid(body)) {
            r.content.assign(body);
        } else {
            Decoded d = decode_lossy(body, "utf-8");
            r.content = std::move(d.text);
            r.had_replacement_chars = d.had_replacement;
        }
        r.encoding = "utf-8-bom";
        r.bom_detected = true;
    } else if (auto utf16 = decode_utf16_without_mark(bytes)) {
        // UTF-16 without a mark (its NULs would otherwise pass for UTF-8
        // text): decoded by its bytes, saved as UTF-8 as a marked one is.
        r.content = std::move(utf16->text);
        r.had_replacement_chars = utf16->had_replacement;
        r.encoding = "utf-8";
    } else if (utf8::is_valid(bytes)) {
        r.content = std::move(bytes);
        r.encoding = "utf-8";
    } else {
        r.encoding = detect_label(bytes);
        Decoded d = decode_lossy(bytes, r.encoding);
        r.content = std::move(d.text);
        r.had_replacement_chars = d.had_replacement;
    }
    r.mtime_unix_ms = file_mtime_unix_ms(path);
    return r;
}

Result<WriteResult> write_md_file(const std::string& path, const std::string& content,
                                  const std::optional<std::string>& encoding, const std::optional<SeenFile>& seen) {
    if (seen) {
        struct stat st {};
        const bool same = !detail::has_nul(path) && ::stat(path.c_str(), &st) == 0 &&
                          static_cast<uint64_t>(st.st_size) == seen->size_bytes &&
                          file_mtime_unix_ms(path) == seen->mtime_unix_ms;
        if (!same) return Error::message(kChangedOnDisk);
    }
    size_t outside_gbk = 0;
    const std::string bytes = encode_for_label(content, encoding.value_or("utf-8"), &outside_gbk);
    if (auto failure = detail::save_atomically(path, bytes))
        return Error::message(detail::save_failure_text(*failure, detail::CreateFileText::own));
    WriteResult w;
    w.outside_gbk = outside_gbk;
    w.mtime_unix_ms = file_mtime_unix_ms(path);
    w.size_bytes = bytes.size();
    return w;
}

Result<ReadResult> md_get_file_info(const std::string& path) {
    if (!is_regular_file(path)) return Error::message(missing_text(path));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Error::message("stat 失败: " + os_error_text(errno));
    ReadResult r;
    r.encoding = "unknown";
    r.size_bytes = static_cast<uint64_t>(st.st_size);
    r.mtime_unix_ms = file_mtime_unix_ms(path);
    return r;
}

int64_t file_mtime_unix_ms(const std::string& path) {
    struct stat st {};
    if (detail::has_nul(path) || ::stat(path.c_str(), &st) != 0) return 0;
    if (st.st_mtim.tv_sec < 0) return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

Result<void> filetime_touch(const std::string& path, int64_t seconds, uint32_t nanoseconds) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Error::message(os_error_text(errno));
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(nanoseconds);
    const int rc = ::futimens(fd, times);
    const int e = errno;
    ::close(fd);
    if (rc != 0) return Error::message(os_error_text(e));
    return success();
}

// ---- JSON forms ----

void to_json(nlohmann::ordered_json& j, const ReadResult& r) {
    j = nlohmann::ordered_json::object();
    j["content"] = r.content;
    j["encoding"] = r.encoding;
    j["size_bytes"] = r.size_bytes;
    j["mtime_unix_ms"] = r.mtime_unix_ms;
    j["bom_detected"] = r.bom_detected;
    j["had_replacement_chars"] = r.had_replacement_chars;
}

void to_json(nlohmann::ordered_json& j, const WriteResult& r) {
    j = nlohmann::ordered_json::object();
    j["mtime_unix_ms"] = r.mtime_unix_ms;
    j["size_bytes"] = r.size_bytes;
    if (r.outside_gbk > 0) j["outside_gbk"] = r.outside_gbk;
}

}  // namespace md_editor
