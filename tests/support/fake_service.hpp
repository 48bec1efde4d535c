// A fake cloud service for tests: an HTTP server on 127.0.0.1 (random port)
// that records every request and answers from handlers the test installs.
// Requests without a handler get 404 with an empty body.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct RecordedRequest {
    std::string method;
    std::string path;  // as sent, percent-escapes kept
    std::string body;
    std::multimap<std::string, std::string> headers;  // names in lower case
    // multipart/form-data parts: name -> (filename, content type, data)
    struct Part {
        std::string name, filename, content_type, data;
    };
    std::vector<Part> parts;

    std::string header(const std::string& lower_name) const {
        auto it = headers.find(lower_name);
        return it == headers.end() ? std::string() : it->second;
    }
    bool has_header(const std::string& lower_name) const { return headers.count(lower_name) > 0; }
};

struct FakeAnswer {
    // Members from the front, as a brace list names them; the rest as below.
    FakeAnswer(int status = 200, std::string body = {}, std::string content_type = "application/json", int delay_ms = 0,
               std::vector<std::pair<std::string, std::string>> headers = {})
        : status(status),
          body(std::move(body)),
          content_type(std::move(content_type)),
          delay_ms(delay_ms),
          headers(std::move(headers)) {}
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    int delay_ms = 0;                                          // wait before answering (time-out tests)
    std::vector<std::pair<std::string, std::string>> headers;  // extra response headers (Location, …)
};

class FakeService {
public:
    using Handler = std::function<FakeAnswer(const RecordedRequest&)>;

    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    // "http://127.0.0.1:PORT"
    std::string base_url() const;
    // Answers requests whose method and path match exactly.
    void on(const std::string& method, const std::string& path, Handler handler);
    // Answers requests whose path starts with the prefix (checked after exact matches).
    void on_prefix(const std::string& method, const std::string& prefix, Handler handler);
    std::vector<RecordedRequest> requests() const;
    void clear_requests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A handler that answers every request it is given with `status` and `body`.
inline FakeService::Handler answer(int status, std::string body) {
    return [=](const RecordedRequest&) { return FakeAnswer{status, body}; };
}

}  // namespace testsupport
