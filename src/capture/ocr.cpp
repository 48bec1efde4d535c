// "extract_card": a business-card photo sent to the service's card
// extraction; the reply's shape is checked and passed on to the page.
#include "capture/ocr.hpp"

#include "capture/client.hpp"
#include "storage/decode.hpp"
#include "sync/config.hpp"
#include "util/base64.hpp"

namespace capture::ocr {

namespace {
// 10 × 1024 × 1024 bytes, the limit the "10MB" message names; it is checked on the decoded bytes.
constexpr size_t kMaxImageBytes = 10485760;

using Json = nlohmann::json;

// Strict record reading: every declared key in place, extras ignored.
struct Fields {
    // A reference, so a Fields must not outlive the JSON object it reads.
    const Json& obj;
    // Holds the text of the failure that stopped the reading; read_result copies it out through
    // fail.
    std::string failure;
    // A key present with a null value still gives a pointer; only an absent key gives null.
    const Json* get(const char* k) {
        auto it = obj.find(k);
        return it == obj.end() ? nullptr : &*it;
    }
    // Returns false so callers can fail with a single return missing(k).
    bool missing(const char* k) {
        failure = decode::missing_field(k);
        return false;
    }
    bool text(const char* k, std::string& out) {
        const Json* v = get(k);
        if (!v) return missing(k);
        // The decode readers return a failure text or nothing; the comma expression stores the
        // text and yields false.
        if (auto f = decode::read_text(*v, out)) return failure = *f, false;
        return true;
    }
    bool opt_text(const char* k, std::optional<std::string>& out) {
        const Json* v = get(k);
        // An absent optional key is accepted and leaves out unchanged.
        if (!v) return true;
        if (auto f = decode::read_opt_text(*v, out)) return failure = *f, false;
        return true;
    }
    bool text_list(const char* k, std::vector<std::string>& out) {
        const Json* v = get(k);
        if (!v) return missing(k);
        if (auto f = decode::read_text_list(*v, out)) return failure = *f, false;
        return true;
    }
};

// The checks run in reply order: raw_text, lines, fields, avg_confidence, langs, langs_actual. The
// first failure stops the reading, and r may be left partly filled; parse_response then discards
// it.
bool read_result(const Json& j, OcrResult& r, std::string& failure) {
    if (!j.is_object()) {
        failure = decode::invalid_type(j, "struct OcrResult");
        return false;
    }
    Fields top{j, {}};
    auto fail = [&](Fields& f) {
        failure = f.failure;
        return false;
    };
    if (!top.text("raw_text", r.raw_text)) return fail(top);
    const Json* lines = top.get("lines");
    // missing records the text in top, then fail copies it to the caller's failure.
    if (!lines) return top.missing("lines"), fail(top);
    // Type failures go straight into failure, bypassing the Fields record.
    if (!lines->is_array()) return (failure = decode::invalid_type(*lines, "a sequence")), false;
    // Each line must be an object with a "text" string; its other keys are ignored.
    for (const auto& l : *lines) {
        if (!l.is_object()) return (failure = decode::invalid_type(l, "struct OcrLine")), false;
        Fields lf{l, {}};
        OcrLine line;
        if (!lf.text("text", line.text)) return fail(lf);
        r.lines.push_back(std::move(line));
    }
    const Json* fields = top.get("fields");
    if (!fields) return top.missing("fields"), fail(top);
    if (!fields->is_object()) return (failure = decode::invalid_type(*fields, "struct OcrFields")), false;
    Fields ff{*fields, {}};
    // The || chain stops at the first failing field, so failure names that field; phone alone is
    // required.
    if (!ff.opt_text("name", r.fields.name) || !ff.opt_text("company", r.fields.company) ||
        !ff.opt_text("title", r.fields.title) || !ff.opt_text("email", r.fields.email) ||
        !ff.text_list("phone", r.fields.phone) || !ff.opt_text("address", r.fields.address))
        return fail(ff);
    const Json* conf = top.get("avg_confidence");
    if (!conf) return top.missing("avg_confidence"), fail(top);
    if (!conf->is_number()) return (failure = decode::invalid_type(*conf, "f32")), false;
    // Any JSON number is accepted, integers included, and narrowed to float.
    r.avg_confidence = static_cast<float>(conf->get<double>());
    if (!top.text("langs", r.langs) || !top.text_list("langs_actual", r.langs_actual)) return fail(top);
    return true;
}

// An empty optional becomes JSON null, so every field key is always written.
jsonutil::OJson opt(const std::optional<std::string>& v) { return v ? jsonutil::OJson(*v) : jsonutil::OJson(nullptr); }
}  // namespace

void to_json(jsonutil::OJson& j, const OcrResult& r) {
    j = jsonutil::OJson::object();
    j["raw_text"] = r.raw_text;
    jsonutil::OJson lines = jsonutil::OJson::array();
    for (const auto& l : r.lines) lines.push_back(jsonutil::OJson{{"text", l.text}});
    j["lines"] = std::move(lines);
    jsonutil::OJson f = jsonutil::OJson::object();
    f["name"] = opt(r.fields.name);
    f["company"] = opt(r.fields.company);
    f["title"] = opt(r.fields.title);
    f["email"] = opt(r.fields.email);
    f["phone"] = r.fields.phone;
    f["address"] = opt(r.fields.address);
    j["fields"] = std::move(f);
    j["avg_confidence"] = jsonutil::f32(r.avg_confidence);
    j["langs"] = r.langs;
    j["langs_actual"] = r.langs_actual;
}

Result<OcrResult> parse_response(const std::string& body) {
    auto unreadable = [](const std::string& why) { return Error::message("parse ocr response: " + why); };
    auto j = capture::parse_reply(body);
    if (!j) return unreadable(j.error().to_text());
    OcrResult r;
    std::string failure;
    // Shape failures carry the position of the end of the body's value; syntax failures from
    // parse_reply already carry their own position.
    if (!read_result(*j, r, failure)) return unreadable(failure + capture::end_position(body));
    return r;
}

std::string load_service_key(db::Connection& conn) { return capture::load_service_key(conn); }

Result<OcrResult> extract_card(db::Database& database, const std::string& image_base64) {
    std::string base;
    std::optional<std::string> token;
    std::string service_key;
    {
        auto locked = database.lock();
        base = cloud_sync::config::effective_server_url(locked.conn());
        auto stored = cloud_sync::config::get(locked.conn(), "access_token");
        if (!stored) return stored.error();
        // An empty stored token counts as no token, so the request falls back to the service key.
        if (stored->has_value() && !(*stored)->empty()) token = **stored;
        service_key = load_service_key(locked.conn());
    }
    net::Request req;
    req.method = "POST";
    req.url = net::join_url(base, "/api/cards/extract");
    capture::apply_timeouts(req);
    // The access token alone, else the service key twice; never an empty one.
    if (!token && service_key.empty()) return Error::message(capture::kNoServiceKeyText);
    // With a token, only the Authorization header is sent; without one, the service key goes in
    // both headers.
    capture::add_credential_headers(req, token ? *token : service_key, !token);
    capture::add_client_headers(req);

    // A data-URL style prefix is dropped up to and including the first comma, along with white
    // space after it: "data:image/png;base64, xyz" leaves "xyz". Input with no comma is decoded
    // whole.
    std::string_view b64 = image_base64;
    if (auto comma = b64.find(','); comma != std::string_view::npos) {
        b64 = b64.substr(comma + 1);
        while (!b64.empty() && (b64.front() == ' ' || b64.front() == '\t' || b64.front() == '\n' ||
                                b64.front() == '\r' || b64.front() == '\f'))
            b64.remove_prefix(1);
    }
    auto bytes = base64::decode(b64);
    if (!bytes) return capture::base64_failure(bytes.error());
    if (bytes->size() > kMaxImageBytes) return Error::message("图片过大，请压缩到 10MB 以下");
    // The upload is always named card.png and typed image/png, whatever format the decoded bytes
    // are.
    req.form = {{"file", std::move(*bytes), "card.png", "image/png"}};

    auto resp = net::send(req);
    if (!resp) return Error::message("ocr request failed: " + resp.error().to_text());
    // Any status outside 200–299 fails with the status text and the service's error body.
    if (resp->status < 200 || resp->status > 299)
        return Error::message("ocr failed (" + net::status_text(resp->status) + "): " + net::error_body(resp->body));
    return parse_response(resp->body);
}

}  // namespace capture::ocr
