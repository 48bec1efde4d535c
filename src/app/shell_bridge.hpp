// The page side of the desktop shell, without any GUI: how a message from
// the page's bridge object becomes a command call and its answer, which
// navigations the web view may follow, and the text of pushed events.
//
// The page posts one JSON text per call,
//   {"token":"…","cmd":"NAME","args":{…}}
// and receives one JSON text, {"ok":RESULT} or {"err":"TEXT"}.  Names that
// begin with "plugin:" are the shell's own commands, checked against the
// granted table (app_config); every other name goes to the dispatcher.
// Argument values are never logged.
//
// Threading: handle() may be called from any thread; the reply callback
// runs on the calling thread for ordinary commands and on a worker thread
// for task commands.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/platform.hpp"

namespace shell_bridge {

using ReplyText = std::function<void(std::string)>;

// Answers one posted message.  window_label names the window it came
// from; token is the secret the injected bridge carries.  reply is called
// exactly once.
void handle(platform::App& app, std::string_view message, std::string_view token, std::string_view window_label,
            ReplyText reply);

// The page's calls in the order they come, as the shell answers them.
// Each message is read in turn on a thread of its own; a side task (the
// dispatcher's calls that may go ahead, the quick-entry proposal) moves on
// to the worker pool from there at once; every other call waits its turn
// on a second thread, where ordinary commands run one after another (so
// they are answered in order while the window stays responsive) and task
// commands move on to the worker pool when their turn comes.
//
// Threading: post() may be called from any thread; the threads start with
// the queue and end with it, after the calls already posted have run
// (tasks they started answer when they end, as always).
class CallQueue {
public:
    explicit CallQueue(platform::App& app);
    ~CallQueue();
    CallQueue(const CallQueue&) = delete;
    CallQueue& operator=(const CallQueue&) = delete;

    // handle(), in turn.
    void post(std::string message, std::string token, std::string window_label, ReplyText reply);

private:
    class Lane;
    platform::App& app_;
    std::unique_ptr<Lane> commands_;  // declared before intake_: intake_ ends first
    std::unique_ptr<Lane> intake_;
};

// {"ok":value} / {"err":text}
std::string ok_text(const nlohmann::ordered_json& value);
std::string err_text(std::string_view text);

// The failures of a message the bridge does not answer: one that is not a
// command object, and one from a caller it does not trust (a wrong token,
// another window or origin).
inline constexpr std::string_view kInvalidMessage = "invalid bridge message";
inline constexpr std::string_view kCallRefused = "bridge call refused";

// Where a navigation of the web view may go.
enum class Navigation {
    app,       // the app origin tandrel://localhost/
    files,     // the data-folder files, files://localhost/
    inert,     // about:blank, about:srcdoc, data: and blob: documents (frames only)
    external,  // http, https, mailto, tel: handed to the system's default handler
    refused,   // everything else (file://, other schemes, other hosts)
};
Navigation classify_navigation(std::string_view uri);
// Only the app origin may show in the main frame: the inert documents and
// the "files" scheme are for frames and images, and a main frame on them
// would leave the page without its bridge and without a way back.
bool main_frame_may_show(std::string_view uri);
// The address handed to the system's default handler for an external
// navigation.  A mailto: link keeps its recipients and only the fields
// "to", "cc", "bcc", "subject" and "body" (names read with their escapes
// decoded, ASCII case ignored): a field such as "attach" would let the
// content choose a file for the mail program to send.  Other addresses
// pass unchanged.
std::string external_address(std::string_view uri);

// What a page asks of the capture devices in one getUserMedia permission request.
struct CaptureRequest {
    bool audio = false;
    bool video = false;
    bool display = false;  // screen sharing
};
// Only the microphone, and only for the app origin in the main view: a
// request that also wants the camera or the screen, or comes while the view
// shows anything else, is refused whole.
bool allow_capture(const CaptureRequest& request, std::string_view main_view_uri);

// The payload of a pushed event as JSON text, with U+2028 and U+2029
// escaped so the text is safe in any script context.
std::string event_payload_text(const nlohmann::ordered_json& payload);

}  // namespace shell_bridge
