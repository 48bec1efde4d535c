// Speech recognition: a short recording sent to the service; answers the
// recognised text.  Always authenticates with the
// service key.  Runs as a task; the Database lock is held only for reads.
#include "capture/voice.hpp"

#include "capture/client.hpp"
#include "storage/decode.hpp"
#include "sync/config.hpp"
#include "util/base64.hpp"

namespace capture::voice {

// Recordings above this size are refused before anything is sent.
constexpr size_t kMaxAudioBytes = 25u << 20;

std::string load_service_key(db::Connection& conn) { return capture::load_service_key(conn); }

Result<std::string> parse_response(const std::string& body) {
    auto unreadable = [](const std::string& why) { return Error::message("parse voice response: " + why); };
    auto j = capture::parse_reply(body);
    if (!j) return unreadable(j.error().to_text());
    if (!j->is_object())
        return unreadable(decode::invalid_type(*j, "struct VoiceResponse") + capture::end_position(body));
    auto it = j->find("text");
    if (it == j->end()) return unreadable(decode::missing_field("text") + capture::end_position(body));
    std::string text;
    if (auto f = decode::read_text(*it, text)) return unreadable(*f + capture::end_position(body));
    return text;
}

namespace {

// The recorder's container as the service receives it: file name and type.
struct AudioKind {
    const char* mime;
    const char* file_name;
};
constexpr AudioKind kAudioKinds[] = {
    {"audio/webm", "audio.webm"},
    {"audio/mp4", "audio.mp4"},
    {"audio/ogg", "audio.ogg"},
};

}  // namespace

Result<std::string> recognize_voice(db::Database& database, const std::string& audio_base64,
                                    const std::optional<std::string>& mime) {
    const std::string type = mime.value_or("audio/webm");
    const AudioKind* kind = nullptr;
    for (const auto& k : kAudioKinds)
        if (type == k.mime) kind = &k;
    if (!kind) return Error::message("unsupported audio type: " + type);

    std::string base, key;
    {
        auto locked = database.lock();
        base = cloud_sync::config::effective_server_url(locked.conn());
        key = load_service_key(locked.conn());
    }
    auto bytes = base64::decode(audio_base64);
    if (!bytes) return capture::base64_failure(bytes.error());
    if (bytes->size() > kMaxAudioBytes) return Error::message("录音过大，请控制在 25MB 以下");
    if (key.empty()) return Error::message(capture::kNoServiceKeyText);

    net::Request req;
    req.method = "POST";
    req.url = net::join_url(base, "/api/voice/recognize");
    capture::apply_timeouts(req);
    // The body's type comes first, before the credential and client headers.
    auto form = net::encode_form({{"file", std::move(*bytes), kind->file_name, kind->mime}});
    req.headers.emplace_back("Content-Type", std::move(form.content_type));
    req.body = std::move(form.body);
    capture::add_credential_headers(req, key, true);
    capture::add_client_headers(req);

    auto resp = net::send(req);
    if (!resp) return Error::message("voice request failed: " + resp.error().to_text());
    if (resp->status < 200 || resp->status > 299)
        return Error::message("voice recognition failed (" + net::status_text(resp->status) +
                              "): " + net::error_body(resp->body));
    return parse_response(resp->body);
}

}  // namespace capture::voice
