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

}  // namespace files
