/*
 * Turns one posted bridge message into a command call and exactly one JSON answer, and decides
 * where the web view may navigate, what a mail link may carry and which capture requests pass.
 * read_call parses the message and checks its token. run_call then sends "plugin:" names through
 * the window's permit table to the notification handlers, and every other name to the dispatcher.
 * handle() chains the two on the caller's thread. CallQueue does the same through two Lanes: the
 * intake thread reads each message and either runs it at once or queues it on the commands thread,
 * which runs calls one by one in posting order.
 */
#include "app/shell_bridge.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include "app/config.hpp"
#include "commands/dispatch.hpp"
#include "storage/decode.hpp"
#include "util/json.hpp"
#include "util/tasks.hpp"

namespace shell_bridge {

namespace {

using nlohmann::json;

// substr clamps to the string's length, so a shorter s simply compares unequal instead of
// throwing.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Only the bytes A to Z change; UTF-8 multi-byte sequences pass through untouched, so comparisons
// built on this ignore case for ASCII only.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A member text of an object, or empty.
std::string text_member(const json& obj, const char* key) {
    // A non-object, a missing key or a non-string value all give an empty text, so a notification
    // without a title still goes out with an empty one.
    if (!obj.is_object()) return {};
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// The shell's own commands: the notification trio the page calls.
void handle_shell_command(platform::App& app, const std::string& name, const json& args, const ReplyText& reply) {
    // The permission query always answers true and the request always "granted"; the user is never
    // asked here.
    if (name == "plugin:notification|is_permission_granted") return reply(ok_text(true));
    if (name == "plugin:notification|request_permission") return reply(ok_text("granted"));
    if (name == "plugin:notification|notify") {
        // {"options":{"title","body",…}} as the page's notification helper
        // sends it, or the two texts at the top level.
        const json& opts = args.is_object() && args.contains("options") ? args["options"] : args;
        // When "options" is present but not an object, both texts come out empty.
        std::string title = text_member(opts, "title");
        std::string body = text_member(opts, "body");
        // Without a notifier the page still gets ok(null), so it sees success either way.
        if (app.notifier) app.notifier->notify(title, body);
        return reply(ok_text(nullptr));
    }
    // A "plugin:" name arriving here has already passed the permit check but has no handler in
    // this shell.
    reply(err_text("Command " + name + " is not supported by this shell"));
}

}  // namespace

// The value true dumps as "true", which becomes {"ok":true}.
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

namespace {

// A call read from its message.
struct Call {
    std::string name;
    json args;
};

// The call a message makes, or the answer refusing it.
std::variant<Call, std::string> read_call(std::string_view message, std::string_view token) {
    // A failed parse or any value other than an object is answered with kInvalidMessage.
    json msg = decode::parse_arguments(message);
    if (msg.is_discarded() || !msg.is_object()) return err_text(kInvalidMessage);
    // The token is checked before "cmd" is read, so an empty expected token refuses every message,
    // and a wrong token is refused even when "cmd" is also missing.
    if (token.empty() || text_member(msg, "token") != token) return err_text(kCallRefused);
    auto cmd_it = msg.find("cmd");
    if (cmd_it == msg.end() || !cmd_it->is_string()) return err_text(kInvalidMessage);
    Call call{cmd_it->get<std::string>(), json::object()};
    // An absent or null "args" stays an empty object; any other value, even a non-object, is
    // passed on as sent.
    if (auto a = msg.find("args"); a != msg.end() && !a->is_null()) call.args = std::move(*a);
    return call;
}

void run_call(platform::App& app, Call call, std::string_view window_label, const ReplyText& reply) {
    const std::string& name = call.name;
    // Plugin names never reach the dispatcher, and their permission depends on the sending
    // window's label.
    if (starts_with(name, "plugin:")) {
        if (!app_config::is_command_permitted(name, window_label))
            return reply(err_text("Command " + name + " not allowed"));
        return handle_shell_command(app, name, call.args, reply);
    }
    // The callback may run later on another thread, so it holds its own copy of reply rather than
    // a reference to this frame.
    bool handled = dispatch::dispatch(app, name, std::move(call.args), [reply](const dispatch::Outcome& o) {
        reply(o.ok ? ok_text(o.value) : err_text(o.error));
    });
    // dispatch returns false when no command has this name; only then is the reply given here.
    if (!handled) reply(err_text(dispatch::not_found_text(name)));
}

}  // namespace

void handle(platform::App& app, std::string_view message, std::string_view token, std::string_view window_label,
            ReplyText reply) {
    auto read = read_call(message, token);
    // A refused message is answered with its prepared error text and never reaches run_call.
    if (auto* refused = std::get_if<std::string>(&read)) return reply(std::move(*refused));
    run_call(app, std::move(std::get<Call>(read)), window_label, reply);
}

// One thread running its jobs in the order they come.
class CallQueue::Lane {
public:
    // thread_ is the last member, so the mutex, condition variable and deque already exist when
    // loop() starts.
    Lane() : thread_([this] { loop(); }) {}
    ~Lane() {
        {
            std::lock_guard lk(mu_);
            // Set under the lock, so the loop cannot miss it between its check and its wait.
            ending_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    void push(std::function<void()> job) {
        {
            std::lock_guard lk(mu_);
            jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lk(mu_);
                cv_.wait(lk, [this] { return ending_ || !jobs_.empty(); });
                // The loop returns only on an empty queue; with ending_ set it keeps running the
                // jobs left, so destruction waits for every job already pushed.
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // The job runs outside the lock, so push() is never blocked while a job is running.
            tasks::run_guarded("command", job);
        }
    }
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool ending_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

CallQueue::CallQueue(platform::App& app)
    : app_(app), commands_(std::make_unique<Lane>()), intake_(std::make_unique<Lane>()) {}

CallQueue::~CallQueue() {
    // Ending intake_ first lets its remaining jobs still push onto commands_, whose own destructor
    // then runs those too.
    intake_.reset();  // its last jobs may still queue commands
    commands_.reset();
}

void CallQueue::post(std::string message, std::string token, std::string window_label, ReplyText reply) {
    intake_->push([this, message = std::move(message), token = std::move(token), window_label = std::move(window_label),
                   reply = std::move(reply)]() mutable {
        auto read = read_call(message, token);
        if (auto* refused = std::get_if<std::string>(&read)) return reply(std::move(*refused));
        Call& call = std::get<Call>(read);
        // Calls the dispatcher lets go ahead run straight on the intake thread, without waiting
        // behind queued commands.
        if (dispatch::may_go_ahead(call.name)) return run_call(app_, std::move(call), window_label, reply);
        commands_->push([this, call = std::move(call), window_label = std::move(window_label),
                         reply = std::move(reply)]() mutable { run_call(app_, std::move(call), window_label, reply); });
    });
}

Navigation classify_navigation(std::string_view uri) {
    std::string lower = lower_ascii(uri.substr(0, 32));
    // The bare origin without a trailing slash is matched exactly.
    if (starts_with(lower, app_config::kAppOrigin) || lower == "tandrel://localhost") return Navigation::app;
    if (starts_with(lower, app_config::kFilesOrigin)) return Navigation::files;
    // Only blob documents of the app origin count as inert; other blob: addresses are refused.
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
    // The "mailto:" prefix is matched without regard to ASCII case; any other address is returned
    // unchanged.
    if (!starts_with(lower_ascii(uri.substr(0, kMailto.size())), kMailto)) return std::string(uri);
    // A mail address has no fragment: whatever follows "#" is dropped.
    std::string_view rest = uri.substr(0, uri.find('#'));
    size_t question = rest.find('?');
    std::string out(rest.substr(0, question));
    if (question == std::string_view::npos) return out;
    std::string_view fields = rest.substr(question + 1);
    // The first kept field follows '?' and later ones follow '&', so dropped fields leave no gaps.
    char joint = '?';
    while (!fields.empty()) {
        size_t amp = fields.find('&');
        std::string_view field = fields.substr(0, amp);
        fields = amp == std::string_view::npos ? std::string_view() : fields.substr(amp + 1);
        // The name is the text before '=', or the whole field if there is none.
        // "mailto:a@b?%61ttach=/x&Subject=Hi" decodes the first name to "attach" and gives
        // "mailto:a@b?Subject=Hi", keeping the field as written.
        std::string name = mail_field_name(field.substr(0, field.find('=')));
        if (name != "to" && name != "cc" && name != "bcc" && name != "subject" && name != "body") continue;
        out.push_back(joint);
        out.append(field);
        joint = '&';
    }
    return out;
}

bool allow_capture(const CaptureRequest& request, std::string_view main_view_uri) {
    // The microphone alone passes; adding the camera or the screen refuses the whole request.
    if (!request.audio || request.video || request.display) return false;
    return classify_navigation(main_view_uri) == Navigation::app;
}

std::string event_payload_text(const nlohmann::ordered_json& payload) {
    std::string text = jsonutil::dump(payload);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9. The bound i + 2 < size
        // ensures all three bytes exist before they are read.
        if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
            static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // Skips the two remaining bytes of the sequence just replaced.
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace shell_bridge
