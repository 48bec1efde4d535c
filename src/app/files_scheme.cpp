#include "app/files_scheme.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <system_error>

#include "business/media.hpp"
#include "storage/avatar_files.hpp"
#include "storage/data_dir.hpp"
#include "util/files.hpp"

namespace files_scheme {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "/files/";

// Files of the data folder the page has no business reading: the database
// and its journals, the start-up logs, the installation id.  The "files"
// subfolder (the device key) is refused as a whole.
constexpr std::array<std::string_view, 6> kPrivateNames = {"dev.db",   "dev.db-wal",        "dev.db-shm",
                                                           "boot.log", "startup-error.log", "install_id"};
constexpr std::string_view kPrivateFolder = "files";

bool is_private(const fs::path& base, const fs::path& target) {
    fs::path rel = target.lexically_relative(base);
    auto first = rel.begin();
    if (first == rel.end()) return false;
    if (*first == kPrivateFolder) return true;
    if (std::next(first) != rel.end()) return false;
    for (auto name : kPrivateNames)
        if (first->native() == name) return true;
    return false;
}

// The text after the last dot of the file name; none for a name whose only
// dot is its first character.
std::string extension_of(const fs::path& target) {
    std::string name = target.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool read_regular_file(const fs::path& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    out.clear();
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace

std::string request_path(std::string_view uri) {
    auto scheme_end = uri.find("://");
    auto first_slash = uri.find('/');
    if (scheme_end != std::string_view::npos && scheme_end < first_slash) {
        uri.remove_prefix(scheme_end + 3);
        auto path_start = uri.find_first_of("/?#");
        uri = path_start == std::string_view::npos ? std::string_view() : uri.substr(path_start);
    }
    auto cut = uri.find_first_of("?#");
    if (cut != std::string_view::npos) uri = uri.substr(0, cut);
    if (uri.empty()) return "/";
    return std::string(uri);
}

Response serve_from(const fs::path& base_in, std::string_view uri_or_path) {
    Response r;
    std::string path = request_path(uri_or_path);
    // "/files/" is removed as often as it leads, each removal keeping its
    // closing slash for the next one: /files/files/a.png leaves a.png.
    std::string_view rel = path;
    bool stripped = false;
    while (rel.substr(0, kPrefix.size()) == kPrefix) {
        rel.remove_prefix(kPrefix.size() - 1);
        stripped = true;
    }
    if (stripped) rel.remove_prefix(1);
    // A picture's storage key is a name: its file lies where the avatar
    // store puts it (files an earlier version stored at the key's own path
    // are served from there).
    std::string own_place;
    if (avatar_files::is_valid_key(rel)) {
        std::error_code missing;
        auto own = avatar_files::file_path(rel);
        if (own && fs::exists(fs::symlink_status(base_in / *own, missing))) {
            own_place = *own;
            rel = own_place;
        }
    }

    // Unlike a stored key, the path may hold "." and ".." (and may even be
    // absolute): it is served while it stays inside the data folder, under
    // the containment rule every data-folder path follows.
    fs::path base = base_in.lexically_normal();
    fs::path target = (base / fs::path(rel)).lexically_normal();
    if (!files::is_within(base, target)) {
        r.status = 403;
        return r;
    }
    std::error_code ec;
    fs::path real_base = fs::canonical(base, ec);
    if (ec) return r;                       // 404: no data folder
    if (!fs::exists(target, ec)) return r;  // 404: missing, or a dangling link
    // Symbolic links must not lead out of the data folder either.
    auto real = files::resolve_within(base, target);
    if (!real || is_private(real_base, *real) || is_private(base, target)) {
        r.status = 403;
        return r;
    }
    const fs::path& real_target = *real;
    if (!read_regular_file(real_target, r.body)) {
        r.body.clear();
        return r;  // 404
    }
    r.status = 200;
    r.content_type = business::media::mime_from_ext(extension_of(target));
    return r;
}

Response serve_files_protocol(std::string_view uri_or_path) {
    auto base = db::data_dir();
    if (!base) return Response{};
    return serve_from(*base, uri_or_path);
}

}  // namespace files_scheme
