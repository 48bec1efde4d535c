#include "support/fake_service.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace testsupport {

namespace {

// The HTTP library compresses an answer whose type is exactly one of a few
// well-known texts ("application/json", "text/...") with brotli at its
// highest level whenever the client accepts it: about 100 ms of the fake's
// own CPU per page of 200 rows, which the sync benchmarks then counted as
// the client's waiting.  A type with a charset parameter is left alone, so
// every answer goes out as it is.
std::string uncompressed_type(const std::string& type) {
    if (type.find(';') != std::string::npos) return type;
    return type + "; charset=utf-8";
}

}  // namespace

struct FakeService::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mu;
    std::vector<RecordedRequest> recorded;
    std::map<std::pair<std::string, std::string>, Handler> exact;
    std::vector<std::tuple<std::string, std::string, Handler>> prefixes;

    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r;
        r.method = req.method;
        r.path = req.target.substr(0, req.target.find('?'));
        r.body = req.body;
        for (const auto& [k, v] : req.headers) {
            std::string lk = k;
            std::transform(lk.begin(), lk.end(), lk.begin(), ::tolower);
            r.headers.emplace(lk, v);
        }
        for (const auto& [name, f] : req.files) r.parts.push_back({name, f.filename, f.content_type, f.content});
        Handler h;
        {
            std::lock_guard lk(mu);
            recorded.push_back(r);
            auto it = exact.find({r.method, r.path});
            if (it != exact.end()) {
                h = it->second;
            } else {
                for (auto& [m, p, fn] : prefixes)
                    if (m == r.method && r.path.rfind(p, 0) == 0) {
                        h = fn;
                        break;
                    }
            }
        }
        if (!h) {
            res.status = 404;
            return;
        }
        FakeAnswer a = h(r);
        if (a.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.delay_ms));
        res.status = a.status;
        for (const auto& [name, value] : a.headers) res.set_header(name, value);
        res.set_content(a.body, uncompressed_type(a.content_type).c_str());
    }
};

FakeService::FakeService() : impl_(std::make_unique<Impl>()) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
    impl_->server.Get(".*", handler);
    impl_->server.Post(".*", handler);
    impl_->server.Put(".*", handler);
    impl_->server.Delete(".*", handler);
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
    impl_->server.stop();
    impl_->thread.join();
}

std::string FakeService::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FakeService::on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lk(impl_->mu);
    impl_->exact[{method, path}] = std::move(handler);
}

void FakeService::on_prefix(const std::string& method, const std::string& prefix, Handler handler) {
    std::lock_guard lk(impl_->mu);
    impl_->prefixes.emplace_back(method, prefix, std::move(handler));
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lk(impl_->mu);
    return impl_->recorded;
}

void FakeService::clear_requests() {
    std::lock_guard lk(impl_->mu);
    impl_->recorded.clear();
}

}  // namespace testsupport
