// A loopback HTTP listener that keeps each request's header lines in the
// order they arrived (the fake service's library sorts them), for tests of
// header order.  Answers every request with one fixed reply and closes the
// connection.  Requests with "Transfer-Encoding: chunked" are not read.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct RawRequest {
    std::string request_line;                                  // "POST /path HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
    std::string body;

    // The names in order, lower case.
    std::vector<std::string> names() const;
    // The first value of a header (name in any case), or "".
    std::string header(const std::string& name) const;
};

class RawCapture {
public:
    RawCapture(int status, std::string json_body);
    ~RawCapture();
    std::string base_url() const;
    std::vector<RawRequest> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
