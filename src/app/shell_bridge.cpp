#include "app/shell_bridge.hpp"

#include "app/config.hpp"
#include "commands/dispatch.hpp"
#include "storage/decode.hpp"
#include "util/json.hpp"

namespace shell_bridge {

namespace {

using nlohmann::json;

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A member text of an object, or empty.
std::string text_member(const json& obj, const char* key) {
    if (!obj.is_object()) return {};
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// The shell's own commands: the notification trio the page calls.
void handle_shell_command(platform::App& app, const std::string& name, const json& args, ReplyText& reply) {
    if (name == "plugin:notification|is_permission_granted") return reply(ok_text(true));
    if (name == "plugin:notification|request_permission") return reply(ok_text("granted"));
    if (name == "plugin:notification|notify") {
        // {"options":{"title","body",…}} as the page's notification helper
        // sends it, or the two texts at the top level.
        const json& opts = args.is_object() && args.contains("options") ? args["options"] : args;
        std::string title = text_member(opts, "title");
        std::string body = text_member(opts, "body");
        if (app.notifier) app.notifier->notify(title, body);
        return reply(ok_text(nullptr));
    }
    reply(err_text("Command " + name + " is not supported by this shell"));
}

}  // namespace

std::string ok_text(const nlohmann::ordered_json& value) {
    // Written around the value's own text: wrapping it in an object first
    // would copy a large answer whole.
    std::string text = jsonutil::dump(value);
    text.insert(0, "{\"ok\":");
    text.push_back('}');
    return text;
}

std::string err_text(std::string_view text) {
    nlohmann::ordered_json j;
    j["err"] = std::string(text);
    return jsonutil::dump(j);
}

void handle(platform::App& app, std::string_view message, std::string_view token, std::string_view window_label,
            ReplyText reply) {
    json msg = decode::parse_arguments(message);
    if (msg.is_discarded() || !msg.is_object()) return reply(err_text(kInvalidMessage));
    if (token.empty() || text_member(msg, "token") != token) return reply(err_text(kCallRefused));
    auto cmd_it = msg.find("cmd");
    if (cmd_it == msg.end() || !cmd_it->is_string()) return reply(err_text(kInvalidMessage));
    std::string name = cmd_it->get<std::string>();
    json args = json::object();
    if (auto a = msg.find("args"); a != msg.end() && !a->is_null()) args = std::move(*a);

    if (starts_with(name, "plugin:")) {
        if (!app_config::is_command_permitted(name, window_label))
            return reply(err_text("Command " + name + " not allowed"));
        return handle_shell_command(app, name, args, reply);
    }
    bool handled = dispatch::dispatch(app, name, std::move(args), [reply](const dispatch::Outcome& o) {
        reply(o.ok ? ok_text(o.value) : err_text(o.error));
    });
    if (!handled) reply(err_text(dispatch::not_found_text(name)));
}

Navigation classify_navigation(std::string_view uri) {
    std::string lower = lower_ascii(uri.substr(0, 32));
    if (starts_with(lower, app_config::kAppOrigin) || lower == "tandrel://localhost") return Navigation::app;
    if (starts_with(lower, app_config::kFilesOrigin)) return Navigation::files;
    if (lower == "about:blank" || lower == "about:srcdoc" || starts_with(lower, "data:") ||
        starts_with(lower, "blob:tandrel://localhost/"))
        return Navigation::inert;
    for (std::string_view scheme : {"http://", "https://", "mailto:", "tel:"})
        if (starts_with(lower, scheme)) return Navigation::external;
    return Navigation::refused;
}

bool main_frame_may_show(std::string_view uri) { return classify_navigation(uri) == Navigation::app; }

namespace {

// A mail field's name as the mail program reads it: escapes decoded, ASCII
// letters lower-cased.
std::string mail_field_name(std::string_view name) { return lower_ascii(app_config::percent_decode(name)); }

}  // namespace

std::string external_address(std::string_view uri) {
    constexpr std::string_view kMailto = "mailto:";
    if (!starts_with(lower_ascii(uri.substr(0, kMailto.size())), kMailto)) return std::string(uri);
    // A mail address has no fragment: whatever follows "#" is dropped.
    std::string_view rest = uri.substr(0, uri.find('#'));
    size_t question = rest.find('?');
    std::string out(rest.substr(0, question));
    if (question == std::string_view::npos) return out;
    std::string_view fields = rest.substr(question + 1);
    char joint = '?';
    while (!fields.empty()) {
        size_t amp = fields.find('&');
        std::string_view field = fields.substr(0, amp);
        fields = amp == std::string_view::npos ? std::string_view() : fields.substr(amp + 1);
        std::string name = mail_field_name(field.substr(0, field.find('=')));
        if (name != "to" && name != "cc" && name != "bcc" && name != "subject" && name != "body") continue;
        out.push_back(joint);
        out.append(field);
        joint = '&';
    }
    return out;
}

bool allow_capture(const CaptureRequest& request, std::string_view main_view_uri) {
    if (!request.audio || request.video || request.display) return false;
    return classify_navigation(main_view_uri) == Navigation::app;
}

std::string event_payload_text(const nlohmann::ordered_json& payload) {
    std::string text = jsonutil::dump(payload);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
            static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace shell_bridge
