/*
 * Stores contact avatar files below the data folder under keys of the form
 * "<user>/avatar/contact/<contact>/<uuid>.<ext>". Every public call first checks the key with
 * split, then opens its folder one component at a time from the data folder with open_folder,
 * refusing links along the way. Two layouts coexist: new files are written only to the program's
 * own layout, while presence, read and remove also look at the earlier layout, where the key is
 * used as the path itself. Writes go to a per-process temporary file that is synced, then
 * hard-linked under the final name.
 */
#include "storage/avatar_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "storage/data_dir.hpp"
#include "util/digest.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/log_text.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace avatar_files {

namespace {

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// One to eight ASCII letters or digits, so "jpeg" passes, but "tar.gz" (dot) and "" fail.
bool valid_extension(std::string_view ext) {
    if (ext.empty() || ext.size() > 8) return false;
    for (char c : ext)
        if (!ascii_alnum(c)) return false;
    return true;
}

// "<uuid>.<ext>"
bool valid_file_name(std::string_view name) {
    // The hyphen offsets of the 8-4-4-4-12 uuid form; the hex digits may be either case.
    static constexpr std::array<size_t, 4> kHyphens = {8, 13, 18, 23};
    // 36 uuid characters, the dot, and at least one extension character: "…-0123456789ab.png" is
    // 40 long.
    if (name.size() < 38 || name[36] != '.') return false;
    for (size_t i = 0; i < 36; ++i) {
        bool hyphen = i == kHyphens[0] || i == kHyphens[1] || i == kHyphens[2] || i == kHyphens[3];
        if (hyphen ? name[i] != '-' : !hex_digit(name[i])) return false;
    }
    return valid_extension(name.substr(37));
}

// The five parts of an accepted key: user, contact, file name (the fixed
// "avatar" and "contact" between them are checked here); nullopt else.
struct Parts {
    std::string_view user, contact, file;
};
// Splits on '/' into views of key; empty segments from "//" or a leading or trailing slash fail
// the id or file-name checks later.
std::optional<Parts> split(std::string_view key) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = key.find('/', start);
        parts.push_back(key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        // Splitting stops at six parts, so a long key is never fully split; six parts still fail
        // the count check.
        if (slash == std::string_view::npos || parts.size() > 5) break;
        start = slash + 1;
    }
    if (parts.size() != 5 || parts[1] != "avatar" || parts[2] != "contact") return std::nullopt;
    if (!is_valid_id(parts[0]) || !is_valid_id(parts[3]) || !valid_file_name(parts[4])) return std::nullopt;
    return Parts{parts[0], parts[3], parts[4]};
}

// The key is logged through for_log, so it stays on one line and is cut to at most 120 bytes plus
// "…".
void log_refused(std::string_view key) { applog::line("media", "refused storage key: " + for_log(key)); }

// A descriptor that closes itself.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    // Closes the descriptor it held before taking the other's; open_folder relies on this to drop
    // each parent folder as it descends.
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            if (fd >= 0) ::close(fd);
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

Error errno_error(int e) { return Error::message(std::strerror(e)); }

// The folder of the key's file opened below the data folder, one component
// at a time and never through a link; with `make`, missing folders are
// made (0700).  The errno of the first step that fails on failure.
struct Opened {
    Fd dir;
    int error = 0;        // errno of the step that failed
    std::string failure;  // the data folder's own failure, when that was it
    // The data folder's own failure text wins; in that case error is only the placeholder EIO.
    Error to_error() const { return failure.empty() ? errno_error(error) : Error::message(failure); }
};
// Where a key's file lies: the program's own layout, or the key's own
// path where an earlier version stored it.
enum class Layout { own, earlier };

// The user's folder in the program's layout: named by the program, never by the id.
std::string user_folder(std::string_view user) { return "u" + digest::sha256_hex(user).substr(0, 32); }

// Own layout is avatars/u<first 32 hex of the user id's sha256>/contact/<contact>; the earlier one
// is <user>/avatar/contact/<contact>. The file name is never part of this list.
std::vector<std::string> folders_of(const Parts& p, Layout layout) {
    if (layout == Layout::own) return {"avatars", user_folder(p.user), "contact", std::string(p.contact)};
    return {std::string(p.user), "avatar", "contact", std::string(p.contact)};
}

// The data folder itself is opened without O_NOFOLLOW; each folder below it uses O_NOFOLLOW, so a
// link there fails with ELOOP and a file fails with ENOTDIR.
Opened open_folder(const Parts& p, bool make, Layout layout = Layout::own) {
    Opened out;
    auto base = db::data_dir();
    if (!base) {
        out.error = EIO;
        out.failure = base.error().to_text();
        return out;
    }
    Fd cur(::open(base->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (cur.fd < 0) {
        out.error = errno;
        return out;
    }
    for (const auto& name : folders_of(p, layout)) {
        int next = ::openat(cur.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // EEXIST from mkdirat is accepted because the folder may appear between the failed open
        // and the mkdir; the second openat then decides.
        if (next < 0 && errno == ENOENT && make) {
            if (::mkdirat(cur.fd, name.c_str(), 0700) != 0 && errno != EEXIST) {
                out.error = errno;
                return out;
            }
            next = ::openat(cur.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            out.error = errno;
            return out;
        }
        cur = Fd(next);
    }
    out.dir = std::move(cur);
    return out;
}

// Removes from a contact's avatar folder the temporaries "<uuid>.<ext>.part-
// <pid>" that writes killed before their link left: plain files of
// processes that no longer run.
void remove_stale_parts(int dir) {
    // fdopendir takes ownership of the descriptor it is given and closedir closes it, so a
    // duplicate is listed and dir stays open for the caller.
    int listed = ::dup(dir);
    if (listed < 0) return;
    DIR* d = ::fdopendir(listed);
    if (d == nullptr) {
        ::close(listed);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        // The name before the last ".part-" must be a valid "<uuid>.<ext>"; files::is_stale_part
        // has the final say.
        size_t part = name.rfind(".part-");
        if (part == std::string_view::npos) continue;
        std::string_view target = name.substr(0, part);
        if (valid_file_name(target) && files::is_stale_part(name, target)) stale.emplace_back(name);
    }
    ::closedir(d);
    // Names are collected first and removed only after the listing is closed, so the folder is not
    // changed while readdir walks it.
    for (const auto& name : stale) {
        struct stat st {};
        // Not following links and requiring a regular file means a link or folder carrying a
        // stale-looking name is left alone.
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dir, name.c_str(), 0);
    }
}

// A link or a file where a folder should be.
bool not_a_folder(int e) { return e == ELOOP || e == ENOTDIR; }

}  // namespace

// One to 128 letters, digits, '-' or '_', so an id can never be "." or ".." or contain a slash.
bool is_valid_id(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    for (char c : id)
        if (!ascii_alnum(c) && c != '-' && c != '_') return false;
    return true;
}

bool is_valid_key(std::string_view key) { return split(key).has_value(); }

bool names_file_of(std::string_view key, std::string_view contact_id) {
    auto parts = split(key);
    return parts && parts->contact == contact_id;
}

// The view points into key, so it is valid only while the caller's key is.
std::optional<std::string_view> user_of(std::string_view key) {
    auto parts = split(key);
    if (!parts) return std::nullopt;
    return parts->user;
}

// Only the extension after offset 37 is lowercased, so "PNG" matches "png"; "svg" or "bmp" do not.
bool has_picture_extension(std::string_view key) {
    auto parts = split(key);
    if (!parts) return false;
    std::string ext(parts->file.substr(37));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "webp" || ext == "gif";
}

// The built key is checked again, so a uuid::v4 result that is not in the 36-character form gives
// nullopt.
std::optional<std::string> new_key(std::string_view user_id, std::string_view contact_id, std::string_view extension) {
    if (!is_valid_id(user_id) || !is_valid_id(contact_id) || !valid_extension(extension)) return std::nullopt;
    std::string key = std::string(user_id) + "/avatar/contact/" + std::string(contact_id) + "/" + uuid::v4() + "." +
                      std::string(extension);
    if (!is_valid_key(key)) return std::nullopt;
    return key;
}

namespace {

// A link or file in the folder path gives refused; any other failure to open the folder counts as
// missing.
Presence presence_in(std::string_view key, const Parts& parts, Layout layout) {
    Opened folder = open_folder(parts, false, layout);
    if (folder.dir.fd < 0) {
        if (not_a_folder(folder.error)) {
            log_refused(key);
            return Presence::refused;
        }
        return Presence::missing;
    }
    struct stat st {};
    std::string name(parts.file);
    // The entry is not followed, so anything under the name, even a link or folder, counts as
    // present; any fstatat failure counts as missing.
    if (::fstatat(folder.dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return Presence::present;
    return Presence::missing;
}

}  // namespace

// Only missing in the own layout falls through to the earlier one; refused or present are final.
Presence presence(std::string_view key) {
    auto parts = split(key);
    if (!parts) {
        log_refused(key);
        return Presence::refused;
    }
    Presence own = presence_in(key, *parts, Layout::own);
    if (own != Presence::missing) return own;
    return presence_in(key, *parts, Layout::earlier);
}

namespace {

Result<std::optional<std::string>> read_in(std::string_view key, const Parts& parts, Layout layout);

}  // namespace

// A refused key gives success with no content, not an error.
Result<std::optional<std::string>> read(std::string_view key) {
    auto parts = split(key);
    if (!parts) {
        log_refused(key);
        return std::optional<std::string>();
    }
    // The program's layout first; a file an earlier version stored at the
    // key's own path is found there.
    auto own = read_in(key, *parts, Layout::own);
    // The earlier layout is read only when the own read failed and nothing is there, so an own
    // file that fails to read reports its own error.
    if (!own.ok() && presence_in(key, *parts, Layout::own) == Presence::missing)
        return read_in(key, *parts, Layout::earlier);
    return own;
}

namespace {

Result<std::optional<std::string>> read_in(std::string_view key, const Parts& parts_in, Layout layout) {
    const Parts* parts = &parts_in;
    Opened folder = open_folder(*parts, false, layout);
    if (folder.dir.fd < 0) {
        if (not_a_folder(folder.error)) {
            log_refused(key);
            return std::optional<std::string>();
        }
        return folder.to_error();
    }
    std::string name(parts->file);
    // O_NONBLOCK keeps opening a FIFO from blocking; fstat below then rejects anything that is not
    // a regular file.
    Fd f(::openat(folder.dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // ELOOP here means the file name itself is a link; it is refused as no content rather than an
    // error.
    if (f.fd < 0 && errno == ELOOP) {
        log_refused(key);
        return std::optional<std::string>();
    }
    if (f.fd < 0) return errno_error(errno);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return errno_error(errno);
    // A folder reports EISDIR; any other non-regular entry reports EINVAL.
    if (!S_ISREG(st.st_mode)) return errno_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    std::string out;
    char buf[65536];
    for (;;) {
        // Reads until end of file in 64 KiB chunks, retrying on EINTR; the whole file is held in
        // memory.
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return std::optional<std::string>(std::move(out));
}

}  // namespace

Result<void> write_new(std::string_view key, const std::string& bytes) {
    auto parts = split(key);
    if (!parts) {
        log_refused(key);
        return Error::message("refused storage key: " + for_log(key));
    }
    // Writing creates missing folders (0700) and uses only the own layout.
    Opened folder = open_folder(*parts, true);
    if (folder.dir.fd < 0) {
        if (not_a_folder(folder.error)) {
            log_refused(key);
            return Error::message("refused storage key: " + for_log(key));
        }
        return folder.to_error();
    }
    const int dir = folder.dir.fd;
    remove_stale_parts(dir);
    const std::string name(parts->file);
    // The temporary name carries the process id, so two processes writing the same key do not
    // share it.
    const std::string tmp = name + ".part-" + std::to_string(::getpid());
    ::unlinkat(dir, tmp.c_str(), 0);  // left by a killed run of this process id
    // O_EXCL with O_NOFOLLOW creates a fresh file; the unlink above clears an earlier leftover of
    // this pid first.
    Fd f(::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (f.fd < 0) return errno_error(errno);
    auto fail = [&](int e) -> Result<void> {
        ::unlinkat(dir, tmp.c_str(), 0);
        return errno_error(e);
    };
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(f.fd, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes becomes EIO so the loop cannot spin forever.
        if (n <= 0) return fail(n < 0 ? errno : EIO);
        off += static_cast<size_t>(n);
    }
    // Synced before the link, so the final name never appears on content that was not written out.
    if (::fsync(f.fd) != 0) return fail(errno);
    // The descriptor is taken from Fd before closing, so the destructor cannot close it a second
    // time and a close error is still reported.
    int closing = f.fd;
    f.fd = -1;
    if (::close(closing) != 0) return fail(errno);
    // A link, not a rename: whatever stands under the name already stays.
    if (::linkat(dir, tmp.c_str(), dir, name.c_str(), 0) != 0) return fail(errno);
    ::unlinkat(dir, tmp.c_str(), 0);
    // The temporary name's unlink result is not checked; success depends only on the link.
    return success();
}

// Tries both layouts and returns true when either unlink succeeded; unlinkat with flag 0 never
// removes a folder, and a link under the name is itself removed.
bool remove(std::string_view key) {
    auto parts = split(key);
    if (!parts) {
        log_refused(key);
        return false;
    }
    bool removed = false;
    for (Layout layout : {Layout::own, Layout::earlier}) {
        Opened folder = open_folder(*parts, false, layout);
        if (folder.dir.fd < 0) {
            if (not_a_folder(folder.error)) log_refused(key);
            continue;
        }
        std::string name(parts->file);
        // unlinkat runs before the ||, so the earlier layout is tried even after the own one
        // succeeded.
        removed = ::unlinkat(folder.dir.fd, name.c_str(), 0) == 0 || removed;
    }
    return removed;
}

// Relative to the data folder and always in the own layout, e.g. "avatars/u<32
// hex>/contact/c1/<uuid>.png"; whether the file exists is not checked.
std::optional<std::string> file_path(std::string_view key) {
    auto parts = split(key);
    if (!parts) return std::nullopt;
    std::string out;
    for (const auto& name : folders_of(*parts, Layout::own)) out += name + "/";
    return out + std::string(parts->file);
}

// Keys up to 120 bytes are kept whole; longer ones are cut by utf8::cut at 120 bytes and end in
// "…".
std::string for_log(std::string_view key) {
    constexpr size_t kMax = 120;
    if (key.size() <= kMax) return logtext::one_line(key);
    return logtext::one_line(utf8::cut(key, kMax)) + "…";
}

}  // namespace avatar_files
