/*
 * HTTP client built on libcurl, plus helpers for URLs, media types, status text and multipart
 * bodies. send checks the URL scheme and refuses to send credentials to a target that is not
 * secure. It then calls perform_once once per hop and follows redirects itself, checking each
 * target with check_redirect. perform_once sets up a fresh easy handle for each request and
 * streams the body into a Sink that enforces the byte cap. An overflow becomes an error whose text
 * starts with kOverCap, and is_over_body_cap tests for exactly that prefix. curl's global init
 * runs once, on the first send.
 */
#include "net/http.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace net {

namespace {
// The start of the failure text of an answer over the cap.
constexpr const char* kOverCap = "error decoding response body: response larger than ";
}  // namespace

// rfind with position 0 tests for a prefix, so this matches only text built by perform_once's
// overflow branch, e.g. "error decoding response body: response larger than 1048576 bytes".
bool is_over_body_cap(const Error& error) { return error.to_text().rfind(kOverCap, 0) == 0; }

namespace {

std::once_flag curl_once;

// call_once makes curl_global_init run a single time even when several threads enter send at once;
// send calls this before creating any easy handle.
void init_curl() {
    std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Per-transfer state shared between perform_once and on_body through CURLOPT_WRITEDATA. out points
// straight at the Response body, cap is the byte limit, and keep false means the body is read but
// discarded. overflow lets perform_once tell a cap abort apart from other write failures.
struct Sink {
    std::string* out;
    size_t cap;
    bool keep;
    bool overflow = false;
};

// libcurl write callback; returning a count other than len makes curl abort with a write error.
// The check comes before the append, so the body never exceeds cap. Example: cap 10, 8 bytes
// stored, a 4-byte chunk arrives: 12 > 10, so overflow is set and 0 is returned.
size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Sink*>(user);
    size_t len = size * n;
    if (!s->keep) return len;
    if (s->out->size() + len > s->cap) {
        s->overflow = true;
        return 0;  // aborts the transfer
    }
    s->out->append(data, len);
    return len;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// Folds ASCII A-Z only; other bytes, including non-ASCII, pass through unchanged.
std::string lower(std::string_view s) {
    std::string o(s);
    for (auto& c : o)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return o;
}

// Host part of an http(s) URL, without brackets or port.
std::optional<std::string> url_host(std::string_view url, std::string* scheme_out) {
    auto p = url.find("://");
    if (p == std::string_view::npos) return std::nullopt;
    if (scheme_out) *scheme_out = lower(url.substr(0, p));
    std::string_view rest = url.substr(p + 3);
    auto end = rest.find_first_of("/?#");
    std::string_view auth = rest.substr(0, end);
    auto at = auth.rfind('@');
    if (at != std::string_view::npos) auth = auth.substr(at + 1);
    // A bracketed IPv6 literal is returned without its brackets and is not lower-cased; a missing
    // ']' yields nullopt.
    if (!auth.empty() && auth[0] == '[') {
        auto close = auth.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        return std::string(auth.substr(1, close - 1));
    }
    // With no colon, substr(0, npos) keeps the whole authority.
    auto colon = auth.find(':');
    return lower(auth.substr(0, colon));
}

}  // namespace

std::string default_server_url() {
    // A set but empty variable counts as unset and falls back to the build-time default.
    const char* env = std::getenv("TANDREL_SERVER_URL");
    if (env && *env) return env;
    return TANDREL_DEFAULT_SERVER_URL;
}

std::string default_service_key() {
    const char* env = std::getenv("TANDREL_SERVICE_KEY");
    if (env && *env) return env;
    return TANDREL_DEFAULT_SERVICE_KEY;
}

bool is_loopback_host(std::string_view host) {
    std::string h = lower(host);
    if (h == "localhost" || h == "::1" || h == "0:0:0:0:0:0:0:1") return true;
    // 127.0.0.0/8 in dotted-quad form.
    if (h.rfind("127.", 0) != 0) return false;
    int dots = 0;
    for (char c : h) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

// https to any host is secure, and plain http only to a loopback host; an unparseable URL or any
// other scheme is not.
bool is_secure_target(std::string_view url) {
    std::string scheme;
    auto host = url_host(url, &scheme);
    if (!host) return false;
    if (scheme == "https") return true;
    return scheme == "http" && is_loopback_host(*host);
}

std::string join_url(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base) + std::string(path);
}

// Works on bytes: everything outside letters, digits and "-._~" becomes %XX in upper-case hex.
// Example: "a b/c" gives "a%20b%2Fc", and each byte of a multibyte UTF-8 character gets its own
// triplet.
std::string encode_path_segment(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace {
bool is_tchar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}
// A token must be non-empty and made only of tchar characters.
bool token(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_tchar(c)) return false;
    return true;
}
// Trims only spaces and tabs, not CR or LF.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}
}  // namespace

// The part before the first ';' must be token "/" token. Each later ';'-separated parameter must
// be name=value, where value is a token or a quoted string with no quote, backslash or control
// byte inside. Example: "text/plain; charset=utf-8" passes; "text/plain;" fails because the empty
// parameter has no '='.
bool is_valid_media_type(std::string_view mime) {
    auto semi = mime.find(';');
    std::string_view essence = trim(mime.substr(0, semi));
    auto slash = essence.find('/');
    if (slash == std::string_view::npos) return false;
    if (!token(essence.substr(0, slash)) || !token(essence.substr(slash + 1))) return false;
    // Each pass handles one parameter and searches the remainder for the next ';'.
    while (semi != std::string_view::npos) {
        std::string_view rest = mime.substr(semi + 1);
        semi = rest.find(';');
        std::string_view param = trim(rest.substr(0, semi));
        auto eq = param.find('=');
        if (eq == std::string_view::npos || !token(param.substr(0, eq))) return false;
        std::string_view value = param.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            for (char c : value.substr(1, value.size() - 2))
                if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
        } else if (!token(value)) {
            return false;
        }
        // Rebasing mime onto rest keeps semi, which was found in rest, a valid index into mime on
        // the next pass.
        if (semi != std::string_view::npos) mime = rest;
    }
    return true;
}

// Advances end by the length utf8::decode reports for each character, stopping after
// kErrorBodyChars characters or at the end of the body. The cut therefore falls after a whole
// decoded sequence, and the prefix then goes through utf8::lossy.
std::string error_body(std::string_view body) {
    size_t end = 0;
    for (size_t chars = 0; end < body.size() && chars < kErrorBodyChars; ++chars) {
        auto c = utf8::decode(body, end);
        end += c.len;
    }
    return utf8::lossy(body.substr(0, end));
}

// Yields "code reason", e.g. 404 gives "404 Not Found"; a code not listed, such as 299, gives "299
// <unknown status code>".
std::string status_text(long code) {
    const char* reason = nullptr;
    switch (code) {
        case 100:
            reason = "Continue";
            break;
        case 101:
            reason = "Switching Protocols";
            break;
        case 102:
            reason = "Processing";
            break;
        case 200:
            reason = "OK";
            break;
        case 201:
            reason = "Created";
            break;
        case 202:
            reason = "Accepted";
            break;
        case 203:
            reason = "Non Authoritative Information";
            break;
        case 204:
            reason = "No Content";
            break;
        case 205:
            reason = "Reset Content";
            break;
        case 206:
            reason = "Partial Content";
            break;
        case 207:
            reason = "Multi-Status";
            break;
        case 208:
            reason = "Already Reported";
            break;
        case 226:
            reason = "IM Used";
            break;
        case 300:
            reason = "Multiple Choices";
            break;
        case 301:
            reason = "Moved Permanently";
            break;
        case 302:
            reason = "Found";
            break;
        case 303:
            reason = "See Other";
            break;
        case 304:
            reason = "Not Modified";
            break;
        case 305:
            reason = "Use Proxy";
            break;
        case 307:
            reason = "Temporary Redirect";
            break;
        case 308:
            reason = "Permanent Redirect";
            break;
        case 400:
            reason = "Bad Request";
            break;
        case 401:
            reason = "Unauthorized";
            break;
        case 402:
            reason = "Payment Required";
            break;
        case 403:
            reason = "Forbidden";
            break;
        case 404:
            reason = "Not Found";
            break;
        case 405:
            reason = "Method Not Allowed";
            break;
        case 406:
            reason = "Not Acceptable";
            break;
        case 407:
            reason = "Proxy Authentication Required";
            break;
        case 408:
            reason = "Request Timeout";
            break;
        case 409:
            reason = "Conflict";
            break;
        case 410:
            reason = "Gone";
            break;
        case 411:
            reason = "Length Required";
            break;
        case 412:
            reason = "Precondition Failed";
            break;
        case 413:
            reason = "Payload Too Large";
            break;
        case 414:
            reason = "URI Too Long";
            break;
        case 415:
            reason = "Unsupported Media Type";
            break;
        case 416:
            reason = "Range Not Satisfiable";
            break;
        case 417:
            reason = "Expectation Failed";
            break;
        case 418:
            reason = "I'm a teapot";
            break;
        case 421:
            reason = "Misdirected Request";
            break;
        case 422:
            reason = "Unprocessable Entity";
            break;
        case 423:
            reason = "Locked";
            break;
        case 424:
            reason = "Failed Dependency";
            break;
        case 426:
            reason = "Upgrade Required";
            break;
        case 428:
            reason = "Precondition Required";
            break;
        case 429:
            reason = "Too Many Requests";
            break;
        case 431:
            reason = "Request Header Fields Too Large";
            break;
        case 451:
            reason = "Unavailable For Legal Reasons";
            break;
        case 500:
            reason = "Internal Server Error";
            break;
        case 501:
            reason = "Not Implemented";
            break;
        case 502:
            reason = "Bad Gateway";
            break;
        case 503:
            reason = "Service Unavailable";
            break;
        case 504:
            reason = "Gateway Timeout";
            break;
        case 505:
            reason = "HTTP Version Not Supported";
            break;
        case 506:
            reason = "Variant Also Negotiates";
            break;
        case 507:
            reason = "Insufficient Storage";
            break;
        case 508:
            reason = "Loop Detected";
            break;
        case 510:
            reason = "Not Extended";
            break;
        case 511:
            reason = "Network Authentication Required";
            break;
        default:
            break;
    }
    return std::to_string(code) + " " + (reason ? reason : "<unknown status code>");
}

namespace {

// scheme://host:port of an absolute URL (default ports filled in, names in
// lower case); nullopt when it does not parse.
std::optional<std::string> origin_of(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<std::string> out;
    // A URL libcurl cannot parse leaves out empty, which the caller sees as nullopt.
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char *scheme = nullptr, *host = nullptr, *port = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
            out = lower(scheme) + "://" + lower(host) + ":" + port;
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return out;
}

// Whether a redirect from `from` to `to` may be followed.  A request that
// carries a credential (password, refresh token, bearer, service key)
// stays on its own origin; any other goes to https only, or from a
// loopback address to a loopback address.
Result<void> check_redirect(const std::string& from, const std::string& to, bool secret) {
    std::string to_scheme, from_scheme;
    auto to_host = url_host(to, &to_scheme);
    auto from_host = url_host(from, &from_scheme);
    if (!to_host || !from_host || (to_scheme != "http" && to_scheme != "https"))
        return Error::message("refusing to follow a redirect to " + to);
    if (secret) {
        auto a = origin_of(from), b = origin_of(to);
        if (!a || !b || *a != *b)
            return Error::message("refusing to follow a redirect with credentials to another origin: " + *to_host);
        return success();
    }
    if (to_scheme == "https") return success();
    if (from_scheme == "http" && is_loopback_host(*from_host) && is_loopback_host(*to_host)) return success();
    return Error::message("refusing to follow a redirect to plain http at " + *to_host);
}

// Header names compare case-insensitively, so "Content-Type" and "content-type" both match.
bool is_content_type(const std::string& name) { return lower(name) == "content-type"; }

bool names_content_type(const Request& req) {
    for (const auto& [k, v] : req.headers)
        if (is_content_type(k)) return true;
    return false;
}

// One request, no redirect followed; `location` receives the target of a
// redirect answer (absolute), empty otherwise.
Result<Response> perform_once(const Request& req, std::string* location) {
    // A new easy handle for each call; the unique_ptr frees it on every return path. The Sink
    // writes straight into resp.body.
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return Error::message("builder error: cannot create HTTP client");
    CURL* c = curl.get();
    // Zeroed so the errbuf[0] test after a failure shows whether curl wrote any detail.
    char errbuf[CURL_ERROR_SIZE] = {0};
    Response resp;
    Sink sink{&resp.body, req.max_body_bytes, req.read_body};

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    // Stops libcurl from using signals, which a multi-threaded program needs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Only http and https may be used, including for anything curl itself would fetch.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by send() itself, one hop at a time, so each
    // target is checked before anything is sent to it.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.total_timeout.count()));
    if (req.connect_timeout)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout->count()));
    if (req.user_agent) curl_easy_setopt(c, CURLOPT_USERAGENT, req.user_agent->c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // An empty string enables every decoding libcurl supports; the write callback gets decoded
    // bytes, so the cap counts bytes after decompression.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");

    curl_slist* raw_headers = nullptr;
    // curl_slist_append returns the new head. raw_headers has no owner until the unique_ptr below
    // takes it, so headers added in the POST branch still get in.
    auto add_header = [&](const std::string& h) { raw_headers = curl_slist_append(raw_headers, h.c_str()); };
    for (const auto& [k, v] : req.headers) add_header(k + ": " + v);
    if (req.bearer_token) add_header("Authorization: Bearer " + *req.bearer_token);
    std::unique_ptr<curl_mime, MimeDeleter> mime;
    if (!req.form.empty()) {
        // A non-empty form makes a multipart POST whatever req.method says, and body and
        // content_type are ignored.
        mime.reset(curl_mime_init(c));
        for (const auto& part : req.form) {
            curl_mimepart* p = curl_mime_addpart(mime.get());
            curl_mime_name(p, part.name.c_str());
            curl_mime_data(p, part.data.data(), part.data.size());
            if (part.filename) curl_mime_filename(p, part.filename->c_str());
            if (part.content_type) curl_mime_type(p, part.content_type->c_str());
        }
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    } else if (req.method == "POST") {
        // Binding to a temporary extends its life; the size is set before COPYPOSTFIELDS so that
        // libcurl copies b.size() bytes, NULs included, instead of using strlen.
        const std::string& b = req.body ? *req.body : std::string();
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(b.size()));
        curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, b.c_str());
        if (!req.content_type.empty())
            add_header("Content-Type: " + req.content_type);
        else if (!names_content_type(req))
            add_header("Content-Type:");  // not libcurl's "application/x-www-form-urlencoded"
        // No "Expect: 100-continue" round trip.
        add_header("Expect:");
    }
    // Ownership is taken only after every header has been appended, so the list stays alive
    // through curl_easy_perform and is freed on return.
    std::unique_ptr<curl_slist, ListDeleter> headers(raw_headers);
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        // A cap abort shows up as a write error, so overflow is tested first; the kOverCap prefix
        // is what is_over_body_cap looks for.
        if (sink.overflow) return Error::message(std::string(kOverCap) + std::to_string(req.max_body_bytes) + " bytes");
        std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        // Sorts failures into three kinds: timeout, connect or DNS failure, and any other error.
        const char* kind = rc == CURLE_OPERATION_TIMEDOUT ? "operation timed out"
                           : (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST)
                               ? "error trying to connect"
                               : "error sending request";
        return Error::message(std::string(kind) + " for url (" + req.url + "): " + detail);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
    // Cleared on each call so a target left from an earlier hop cannot be followed again.
    location->clear();
    char* target = nullptr;
    // Only a 3xx answer with a resolvable Location sets a target; libcurl resolves it to an
    // absolute URL against the request URL. A 304 or a 3xx without Location comes back as a plain
    // response.
    if (resp.status >= 300 && resp.status < 400 && curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) == CURLE_OK &&
        target != nullptr)
        *location = target;
    return resp;
}

}  // namespace

Result<Response> send(const Request& first) {
    init_curl();
    std::string scheme;
    auto host = url_host(first.url, &scheme);
    if (!host || (scheme != "http" && scheme != "https"))
        return Error::message("builder error: invalid URL: " + first.url);
    // Either flag makes the request credential-bearing. That limits every redirect to the same
    // origin, and the first target must be https or loopback http.
    const bool secret = first.carries_secret || first.bearer_token.has_value();
    if (secret && !is_secure_target(first.url))
        return Error::message("refusing to send credentials over plain http to " + *host + " (use https)");
    // A copy, so hops can rewrite method, body and url without touching the caller's request.
    Request req = first;
    std::string location;
    // hops counts redirects already followed. The first request plus up to 10 followed redirects
    // makes at most 11 requests, and a redirect answer at hops == 10 is an error.
    for (int hops = 0;; ++hops) {
        auto resp = perform_once(req, &location);
        // Transport errors and answers without a redirect target go back to the caller unchanged.
        if (!resp || location.empty()) return resp;
        if (hops == 10)
            return Error::message("error following redirect for url (" + first.url + "): too many redirects");
        // Each hop is checked against the URL it actually came from, since req.url moves forward
        // below.
        TRY(check_redirect(req.url, location, secret));
        // 301, 302 and 303 turn a POST into a GET without a body, as
        // browsers and libcurl do; 307 and 308 repeat the request as it was.
        if (req.method == "POST" && (resp->status == 301 || resp->status == 302 || resp->status == 303)) {
            req.method = "GET";
            req.body.reset();
            req.form.clear();
            req.content_type.clear();
            // Removes every Content-Type header whatever its case, so the GET carries none.
            std::erase_if(req.headers, [](const auto& h) { return is_content_type(h.first); });
        }
        req.url = location;
    }
}

namespace {

// A name inside quotes: '"', CR and LF percent-encoded, as browsers do.
std::string quoted_name(const std::string& name) {
    // Example: a"b gives "a%22b"; backslashes and other bytes pass through unchanged.
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out + "\"";
}

}  // namespace

// The boundary is 24 dashes plus a v4 UUID with its dashes removed. It is drawn again until no
// part's data contains it, so no part can end the body early. Each part is a delimiter line, a
// Content-Disposition line, an optional Content-Type line, a blank line, then the data and CRLF.
// The closing "--boundary--" line comes last.
EncodedForm encode_form(const std::vector<FormPart>& parts) {
    std::string boundary;
    for (;;) {
        boundary = "------------------------";
        for (char c : uuid::v4())
            if (c != '-') boundary += c;
        bool clash = false;
        for (const auto& p : parts) clash = clash || p.data.find(boundary) != std::string::npos;
        if (!clash) break;
    }
    EncodedForm out;
    out.content_type = "multipart/form-data; boundary=" + boundary;
    for (const auto& p : parts) {
        out.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=" + quoted_name(p.name);
        if (p.filename) out.body += "; filename=" + quoted_name(*p.filename);
        out.body += "\r\n";
        if (p.content_type) out.body += "Content-Type: " + *p.content_type + "\r\n";
        out.body += "\r\n";
        out.body += p.data;
        out.body += "\r\n";
    }
    out.body += "--" + boundary + "--\r\n";
    return out;
}

}  // namespace net
