/*
 * Implements the service client. Each operation builds a POST (a GET for media blobs) through
 * api_request, which reads the current time-out and answer cap, and sends it with net::send. For
 * JSON answers, a 2xx body goes through parse_strict and then a decoder. The decoders share
 * Reader, which fills a record member by member and keeps the first failure as the decoding error.
 * Pull answers go to decode_pull with the parsed depth report, so a too-deep change is refused
 * alone; the other answers go through whole, which ignores that report.
 */
#include "sync/api.hpp"

#include <algorithm>
#include <atomic>
#include <set>

#include "net/http.hpp"
#include "storage/avatar_files.hpp"
#include "storage/decode.hpp"
#include "storage/inputs.hpp"

namespace cloud_sync::api {

namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

Error decoding_error(const std::string& cause) { return Error::message("error decoding response body: " + cause); }

// Readers of response members: required or optional, by JSON type.
struct Reader {
    const Json& obj;
    // The first failure only: the && chains in the decoders stop at the first member that fails,
    // and fail keeps an earlier message if a later call fails too.
    std::string failure;

    const Json* get(const char* key) {
        auto it = obj.find(key);
        return it == obj.end() ? nullptr : &*it;
    }
    bool text(const char* key, std::string& out) {
        const Json* v = get(key);
        if (!v) return fail(decode::missing_field(key));
        if (auto f = decode::read_text(*v, out)) return fail(*f);
        return true;
    }
    bool opt_text(const char* key, std::optional<std::string>& out) {
        const Json* v = get(key);
        // An absent optional member reads as none rather than failing.
        if (!v) {
            out.reset();
            return true;
        }
        if (auto f = decode::read_opt_text(*v, out)) return fail(*f);
        return true;
    }
    bool i64(const char* key, int64_t& out) {
        const Json* v = get(key);
        if (!v) return fail(decode::missing_field(key));
        if (auto f = decode::read_i64(*v, out)) return fail(*f);
        return true;
    }
    bool i32(const char* key, int32_t& out) {
        const Json* v = get(key);
        if (!v) return fail(decode::missing_field(key));
        std::optional<int32_t> o;
        // Null is refused first: read_opt_i32 would take it as none, and *o below needs a value.
        if (v->is_null()) return fail(decode::invalid_type(*v, "i32"));
        if (auto f = decode::read_opt_i32(*v, o)) return fail(*f);
        out = *o;
        return true;
    }
    bool boolean(const char* key, bool& out) {
        const Json* v = get(key);
        if (!v) return fail(decode::missing_field(key));
        if (!v->is_boolean()) return fail(decode::invalid_type(*v, "a boolean"));
        out = v->get<bool>();
        return true;
    }
    bool array(const char* key, const Json*& out) {
        const Json* v = get(key);
        if (!v) return fail(decode::missing_field(key));
        if (!v->is_array()) return fail(decode::invalid_type(*v, "a sequence"));
        out = v;
        return true;
    }
    bool fail(std::string f) {
        if (failure.empty()) failure = std::move(f);
        return false;
    }
};

template <class T, class F>
Result<T> read_object(const Json& j, const char* record, F&& fill) {
    // A non-object value fails before any member is read, with the record's name in the message.
    if (!j.is_object()) return decoding_error(decode::invalid_type(j, std::string("struct ") + record));
    Reader r{j, {}};
    T out;
    if (!fill(r, out)) return decoding_error(r.failure);
    return out;
}

bool read_conflict(const Json& j, Conflict& c, std::string& failure) {
    if (!j.is_object()) {
        failure = decode::invalid_type(j, "struct Conflict");
        return false;
    }
    Reader r{j, {}};
    // Members are read in this order, so the first missing or wrong one names the failure.
    bool ok = r.text("kind", c.kind) && r.text("row_id", c.row_id) && r.text("reason", c.reason);
    if (!ok) failure = r.failure;
    return ok;
}

bool read_change(const Json& j, ChangeRow& c, std::string& failure) {
    if (!j.is_object()) {
        failure = decode::invalid_type(j, "struct ChangeRow");
        return false;
    }
    Reader r{j, {}};
    bool ok =
        r.text("kind", c.kind) && r.text("op", c.op) && r.text("row_id", c.row_id) && r.i64("revision", c.revision);
    if (!ok) {
        failure = r.failure;
        return false;
    }
    auto it = j.find("data");
    // A data member that is absent or null leaves c.data empty, which skips the older-words
    // rewrite below.
    if (it != j.end() && !it->is_null()) c.data = *it;
    // A device running an older version writes its own words for some values.
    if (c.data) models::read_older_words(c.kind, *c.data);
    return true;
}

Result<LoginResp> decode_login(const Json& j) {
    return read_object<LoginResp>(j, "LoginResp", [](Reader& r, LoginResp& o) {
        return r.text("user_id", o.user_id) && r.text("access_token", o.access_token) &&
               r.text("refresh_token", o.refresh_token) && r.text("device_id", o.device_id);
    });
}

Result<RefreshResp> decode_refresh(const Json& j) {
    return read_object<RefreshResp>(j, "RefreshResp", [](Reader& r, RefreshResp& o) {
        // An absent refresh_token reads as none; the access token is required.
        return r.text("access_token", o.access_token) && r.opt_text("refresh_token", o.refresh_token);
    });
}

Result<ManifestResp> decode_manifest(const Json& j) {
    return read_object<ManifestResp>(j, "ManifestResp", [](Reader& r, ManifestResp& o) {
        return r.i32("schema_version", o.schema_version) && r.i64("server_revision", o.server_revision) &&
               r.opt_text("last_updated", o.last_updated);
    });
}

// A change the pull cannot take as sent: what of it reads as text, and the
// reason.
ChangeRow refused_change(const Json& j, std::string reason) {
    ChangeRow c;
    // A non-object change keeps empty kind, op and row id; a member that is not a string reads as
    // empty text too.
    if (j.is_object()) {
        auto text = [&](const char* key) {
            auto it = j.find(key);
            return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        c.kind = text("kind");
        c.op = text("op");
        c.row_id = text("row_id");
    }
    c.refused = std::move(reason);
    return c;
}

Result<PullResp> decode_pull(const outside_json::Parsed& parsed) {
    // Indices into the rows array of the changes that hold a too-deep value; a pointer outside
    // rows is not counted here.
    std::set<size_t> too_deep;
    for (const auto& pointer : parsed.too_deep)
        if (auto i = outside_json::element_of(pointer, "rows")) too_deep.insert(*i);
    return read_object<PullResp>(parsed.value, "PullResp", [&](Reader& r, PullResp& o) {
        const Json* rows = nullptr;
        if (!r.array("rows", rows) || !r.boolean("has_more", o.has_more) ||
            !r.i64("latest_revision", o.latest_revision))
            return false;
        o.rows.reserve(rows->size());
        for (size_t i = 0; i < rows->size(); ++i) {
            const Json& e = (*rows)[i];
            // The refused change takes the place of the original, so the rows keep the count and
            // order of the answer.
            if (too_deep.count(i)) {
                o.rows.push_back(
                    refused_change(e, "nested deeper than " + std::to_string(outside_json::kMaxDepth) + " levels"));
                continue;
            }
            ChangeRow c;
            std::string f;
            // A malformed change that is not too deep fails the whole answer, unlike a too-deep
            // one.
            if (!read_change(e, c, f)) return r.fail(f);
            o.rows.push_back(std::move(c));
        }
        return true;
    });
}

Result<PushResp> decode_push(const Json& j) {
    return read_object<PushResp>(j, "PushResp", [](Reader& r, PushResp& o) {
        const Json* accepted = nullptr;
        const Json* conflicts = nullptr;
        if (!r.array("accepted", accepted) || !r.array("conflicts", conflicts) ||
            !r.i64("server_revision", o.server_revision))
            return false;
        for (const auto& e : *accepted) {
            // Any non-string id fails the whole answer; accepted ids are kept in the order given.
            if (!e.is_string()) return r.fail(decode::invalid_type(e, "a string"));
            o.accepted.push_back(e.get<std::string>());
        }
        for (const auto& e : *conflicts) {
            Conflict c;
            std::string f;
            if (!read_conflict(e, c, f)) return r.fail(f);
            o.conflicts.push_back(std::move(c));
        }
        return true;
    });
}

// Atomics, so the setters below may run on any thread while requests are built; 30000 ms is 30 s,
// and 64 << 20 is 67,108,864 bytes, 64 MiB.
std::atomic<int64_t> request_timeout_ms{30000};
std::atomic<size_t> answer_cap_bytes{64u << 20};

net::Request api_request(const std::string& base, const char* path) {
    net::Request req;
    req.method = "POST";
    req.url = net::join_url(base, path);
    req.user_agent = kUserAgent;
    // Read once per request: a change made through the setters applies to requests built after it.
    req.total_timeout = std::chrono::milliseconds(request_timeout_ms.load());
    req.max_body_bytes = answer_cap_bytes.load();
    return req;
}

// Sends a JSON request and decodes a 2xx body; other statuses fail with
// "{what} failed ({status}): {body}".
template <class T>
Result<T> json_call(net::Request req, const char* what, Result<T> (*decoder)(const outside_json::Parsed&)) {
    // A failure of net::send is returned as is.
    auto resp = net::send(req);
    if (!resp) return resp.error();
    // Any status outside 200–299 fails with the service's body in the message, before any parsing;
    // a 2xx answer must still hold valid JSON.
    if (resp->status < 200 || resp->status > 299)
        return Error::message(std::string(what) + " failed (" + net::status_text(resp->status) +
                              "): " + net::error_body(resp->body));
    auto j = parse_strict(resp->body);
    if (!j) return j.error();
    return decoder(*j);
}

// The decoders of the answers that have no rows to refuse one by one: a
// value left out for its depth reads as a missing member.
template <class T, Result<T> (*decode)(const Json&)>
Result<T> whole(const outside_json::Parsed& parsed) {
    // The too_deep list is dropped here; only the parsed value reaches the decoder.
    return decode(parsed.value);
}

}  // namespace

void set_request_timeout(std::chrono::milliseconds timeout) { request_timeout_ms = timeout.count(); }
void set_answer_cap(size_t bytes) { answer_cap_bytes = bytes; }

void to_json(OJson& j, const Conflict& c) {
    j = OJson::object();
    j["kind"] = c.kind;
    j["row_id"] = c.row_id;
    j["reason"] = c.reason;
}

Result<outside_json::Parsed> parse_strict(const std::string& body) {
    // Track the keys of every open object to refuse a key given twice.  A
    // change's "data" (a row object of the page: depth 2) is an arbitrary
    // JSON value: inside it a repeated key is taken as a JSON object takes
    // it (the last one wins), so one odd change never blocks the pull.
    struct Frame {
        std::set<std::string> keys;
        std::string last_key;
        // Set for the object under a change's data and every object inside it: a repeated key
        // there is not reported.
        bool free = false;
    };
    std::vector<Frame> open;
    std::string duplicate;
    // Called by the parser on each event; it always returns true, so no value is discarded, and it
    // only records the first repeated key.
    Json::parser_callback_t cb = [&](int, Json::parse_event_t ev, Json& parsed) {
        switch (ev) {
            case Json::parse_event_t::object_start: {
                Frame f;
                // open.size() == 2 with last key "data" means the new object is the value of data
                // in a row object. For {"rows":[{"data":{"a":1,"a":2}}]} the frames are the answer
                // object and the row object (the array takes no frame), so the data object is free
                // and its repeated "a" is allowed; a repeated key in the row object itself still
                // fails.
                if (!open.empty()) f.free = open.back().free || (open.size() == 2 && open.back().last_key == "data");
                open.push_back(std::move(f));
                break;
            }
            case Json::parse_event_t::object_end:
                if (!open.empty()) open.pop_back();
                break;
            case Json::parse_event_t::key:
                if (open.empty()) break;
                open.back().last_key = parsed.get<std::string>();
                // Only the first repeated key is kept; a repeat inside a free object is never
                // reported.
                if (!open.back().keys.insert(open.back().last_key).second && !open.back().free && duplicate.empty())
                    duplicate = open.back().last_key;
                break;
            default:
                break;
        }
        return true;
    };
    auto parsed = outside_json::parse(body, {}, cb);
    // Every parse failure reports the same message; the parser's own detail is not kept.
    if (!parsed) return decoding_error("expected value: the body is not valid JSON");
    // A repeated key fails the answer even though parsing succeeded, naming the first repeat.
    if (!duplicate.empty()) return decoding_error(decode::duplicate_field(duplicate));
    return parsed;
}

Result<PullResp> decode_pull_body(const std::string& body) {
    auto parsed = parse_strict(body);
    if (!parsed) return parsed.error();
    return decode_pull(*parsed);
}

std::string login_body(const std::string& email, const std::string& password, const std::string& install_id) {
    OJson device = OJson::object();
    device["name"] = kDeviceName;
    device["os"] = net::kClientOs;
    device["app_version"] = std::string(kAppVersion);
    device["install_id"] = install_id;
    OJson j = OJson::object();
    j["email"] = email;
    j["password"] = password;
    j["device"] = std::move(device);
    // With error_handler_t::replace, invalid UTF-8 in the email, password or other text is written
    // as U+FFFD instead of throwing.
    return j.dump(-1, ' ', false, OJson::error_handler_t::replace);
}

std::string push_body(const std::string& device_id, const std::vector<EntityPush>& entities) {
    OJson list = OJson::array();
    for (const auto& e : entities) {
        OJson one = OJson::object();
        one["kind"] = e.kind;
        one["rows"] = e.rows;
        list.push_back(std::move(one));
    }
    OJson j = OJson::object();
    j["device_id"] = device_id;
    j["entities"] = std::move(list);
    return j.dump(-1, ' ', false, OJson::error_handler_t::replace);
}

std::string pull_body(int64_t since_revision, std::optional<int64_t> limit) {
    OJson j = OJson::object();
    j["since_revision"] = since_revision;
    // No limit is sent as an explicit null, not left out.
    j["limit"] = limit ? OJson(*limit) : OJson(nullptr);
    // Plain dump suffices here: the body holds only numbers and null.
    return j.dump();
}

Result<LoginResp> login(const std::string& base, const std::string& email, const std::string& password,
                        const std::string& install_id) {
    auto req = api_request(base, "/api/auth/login");
    req.body = login_body(email, password, install_id);
    req.content_type = "application/json";
    req.carries_secret = true;
    return json_call<LoginResp>(std::move(req), "login", whole<LoginResp, decode_login>);
}

Result<RefreshResp> refresh_token(const std::string& base, const std::string& refresh) {
    auto req = api_request(base, "/api/auth/refresh");
    OJson j = OJson::object();
    j["refresh_token"] = refresh;
    req.body = j.dump(-1, ' ', false, OJson::error_handler_t::replace);
    req.content_type = "application/json";
    req.carries_secret = true;
    return json_call<RefreshResp>(std::move(req), "refresh", whole<RefreshResp, decode_refresh>);
}

Result<ManifestResp> manifest(const std::string& base, const std::string& token) {
    auto req = api_request(base, "/api/sync/manifest");
    req.bearer_token = token;
    // An empty body and no content type: the request carries only the token.
    req.body = std::string();
    return json_call<ManifestResp>(std::move(req), "manifest", whole<ManifestResp, decode_manifest>);
}

Result<PushResp> push(const std::string& base, const std::string& token, const std::string& device_id,
                      const std::vector<EntityPush>& entities) {
    auto req = api_request(base, "/api/sync/push");
    req.bearer_token = token;
    req.body = push_body(device_id, entities);
    req.content_type = "application/json";
    return json_call<PushResp>(std::move(req), "push", whole<PushResp, decode_push>);
}

Result<PullResp> pull(const std::string& base, const std::string& token, int64_t since_revision,
                      std::optional<int64_t> limit) {
    auto req = api_request(base, "/api/sync/pull");
    req.bearer_token = token;
    req.body = pull_body(since_revision, limit);
    req.content_type = "application/json";
    return json_call<PullResp>(std::move(req), "pull", decode_pull);
}

Result<std::string> get_media_blob(const std::string& base, const std::string& token, const std::string& media_id,
                                   std::optional<std::chrono::milliseconds> timeout) {
    // Built with an empty path only for its time-out, user agent and cap; method, URL and cap are
    // replaced below.
    auto req = api_request(base, "");
    // std::min keeps a longer `timeout` from raising the usual bound; e.g. 60 s against 30 s
    // leaves 30 s.
    if (timeout) req.total_timeout = std::min(req.total_timeout, *timeout);
    req.method = "GET";
    req.url = net::join_url(base, "/api/media/" + net::encode_path_segment(media_id) + "/blob");
    req.bearer_token = token;
    // No more than an upload may hold; a larger answer fails the fetch.
    req.max_body_bytes = avatar_files::kMaxBytes;
    auto resp = net::send(req);
    if (!resp) return resp.error();
    if (resp->status < 200 || resp->status > 299)
        return Error::message("media blob fetch failed (" + net::status_text(resp->status) + ")");
    return std::move(resp->body);
}

Result<Json> upload_media_bytes(const std::string& base, const std::string& token, const std::string& kind,
                                const std::string& owner_type, const std::string& owner_id,
                                const std::string& file_name, const std::string& mime, const std::string& bytes) {
    // The media type is checked before any request is sent.
    if (!net::is_valid_media_type(mime)) return Error::message("mime " + mime + ": invalid media type");
    auto req = api_request(base, "/api/media");
    req.bearer_token = token;
    req.form = {{"kind", kind, {}, {}},
                {"owner_type", owner_type, {}, {}},
                {"owner_id", owner_id, {}, {}},
                {"file", bytes, file_name, mime}};
    auto resp = net::send(req);
    if (!resp) return resp.error();
    if (resp->status < 200 || resp->status > 299) {
        return Error::message("media upload failed (" + net::status_text(resp->status) +
                              "): " + net::error_body(resp->body));
    }
    // The reply is parsed with outside_json::parse_whole and returned whole, not through
    // parse_strict or a record decoder.
    auto j = outside_json::parse_whole(resp->body);
    if (!j) return Error::message("expected value: the reply is not valid JSON");
    return std::move(*j);
}

}  // namespace cloud_sync::api
