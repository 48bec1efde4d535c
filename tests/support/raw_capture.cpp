/*
 * Runs one background thread that accepts loopback connections one at a time. For each it reads
 * the head, then the body as long as Content-Length says, records the request with its header
 * lines in arrival order, sends the fixed status and reply, and closes. The destructor sets the
 * flag that the loop checks between 50 ms polls, then joins the thread. requests() copies the
 * record under the same mutex serve_one appends under.
 */
#include "support/raw_capture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <thread>

namespace testsupport {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

std::vector<std::string> RawRequest::names() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : headers) out.push_back(lower(k));
    return out;
}

// Names are compared in lower case, and the first match in arrival order wins, so a repeated
// header yields its first value.
std::string RawRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (lower(k) == lower(name)) return v;
    return "";
}

struct RawCapture::Impl {
    int listener = -1;
    int port = 0;
    int status = 200;
    std::string reply;
    std::atomic<bool> stopping{false};
    std::thread thread;
    mutable std::mutex mu;
    std::vector<RawRequest> seen;

    void serve_one(int fd) {
        std::string in;
        char buf[65536];
        size_t head_end = std::string::npos;
        // A connection that closes or fails before the blank line ending the head leaves no record
        // and gets no reply.
        while (head_end == std::string::npos) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            in.append(buf, static_cast<size_t>(n));
            head_end = in.find("\r\n\r\n");
        }
        RawRequest r;
        size_t pos = in.find("\r\n");
        r.request_line = in.substr(0, pos);
        size_t length = 0;
        // pos always points at the "\r\n" before the next line. The line that ends at head_end is
        // the last one taken, so the blank line is never read as a header.
        while (pos + 2 < head_end + 2) {
            size_t next = in.find("\r\n", pos + 2);
            if (next == std::string::npos || next > head_end) break;
            std::string line = in.substr(pos + 2, next - pos - 2);
            pos = next;
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            // Only leading spaces are trimmed: "Host:  x " gives "x ".
            value.erase(0, value.find_first_not_of(' '));
            r.headers.emplace_back(line.substr(0, colon), value);
            if (lower(line.substr(0, colon)) == "content-length") length = std::stoul(value);
        }
        // Bytes that arrived after the head in the same reads already belong to the body.
        r.body = in.substr(head_end + 4);
        // With no Content-Length, length stays 0 and the body is only what came with the head.
        while (r.body.size() < length) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            r.body.append(buf, static_cast<size_t>(n));
        }
        {
            std::lock_guard lk(mu);
            seen.push_back(std::move(r));
        }
        // The reason phrase is "OK" whatever the status is.
        std::string out = "HTTP/1.1 " + std::to_string(status) +
                          " OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                          std::to_string(reply.size()) + "\r\n\r\n" + reply;
        (void)::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    }

    void loop() {
        while (!stopping) {
            pollfd p{listener, POLLIN, 0};
            // The 50 ms poll timeout bounds how long the destructor waits for the loop to notice
            // stopping.
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            serve_one(fd);
            ::close(fd);
        }
    }
};

RawCapture::RawCapture(int status, std::string json_body) : impl_(std::make_unique<Impl>()) {
    impl_->status = status;
    impl_->reply = std::move(json_body);
    impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname then reads back.
    addr.sin_port = 0;
    ::bind(impl_->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(impl_->listener, 8);
    socklen_t len = sizeof addr;
    ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&addr), &len);
    impl_->port = ntohs(addr.sin_port);
    impl_->thread = std::thread([this] { impl_->loop(); });
}

RawCapture::~RawCapture() {
    impl_->stopping = true;
    if (impl_->thread.joinable()) impl_->thread.join();
    ::close(impl_->listener);
}

std::string RawCapture::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::vector<RawRequest> RawCapture::requests() const {
    std::lock_guard lk(impl_->mu);
    return impl_->seen;
}

}  // namespace testsupport
