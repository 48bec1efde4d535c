#include "util/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace files {

Result<void> write_private_atomic(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::path tmp = p;
    tmp += ".part-" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Error::message(std::strerror(errno));
    auto fail = [&](int e) {
        ::unlink(tmp.c_str());
        return Error::message(std::strerror(e));
    };
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n <= 0) {
            int e = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(e);
        }
        off += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        return fail(e);
    }
    if (::close(fd) != 0) return fail(errno);
    if (std::rename(tmp.c_str(), p.c_str()) != 0) return fail(errno);
    return success();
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
    std::error_code ec;
    std::filesystem::path real_base = std::filesystem::canonical(base, ec);
    if (ec) return std::nullopt;
    std::filesystem::path real = std::filesystem::weakly_canonical(out, ec);
    if (ec) return std::nullopt;
    auto rel = real.lexically_relative(real_base);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    return out;
}

}  // namespace files
