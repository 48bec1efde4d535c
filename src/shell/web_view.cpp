#include "shell/web_view.hpp"

#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "app/config.hpp"
#include "app/files_scheme.hpp"
#include "app/render_path.hpp"
#include "app/shell_bridge.hpp"
#include "app/web_data.hpp"
#include "shell/caret_rest.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/main_thread.hpp"
#include "shell/script_dialogs.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace shell::web_view {

namespace {

using shell_bridge::Navigation;
using shell_bridge::ReplyText;

constexpr const char* kHandlerName = "tandrel";

// The bridge object, injected at document start into the top frame of app
// pages only.  The token ties posted messages to this script; the page's
// listeners live in its closure and are reached through the fixed
// deliverer, which receives every payload as JSON text.  When the view
// paints without compositing, <html> carries "without-compositing" from the
// start, so the page can leave out effects that would repaint the whole view
// on every frame.
constexpr const char* kBridgeScript = R"JS((function () {
  "use strict";
  if (window.top !== window || location.protocol !== "tandrel:" || location.host !== "localhost") return;
  if (@WITHOUT_COMPOSITING@ && document.documentElement) document.documentElement.classList.add("without-compositing");
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.tandrel;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var token = "@TOKEN@";
  var listeners = new Map();
  var nextId = 1;
  function reason(e) { return e && typeof e.message === "string" ? e.message : String(e); }
  function invoke(cmd, args) {
    var text;
    try {
      text = JSON.stringify({ token: token, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(reason(e));
    }
    return post(text).then(function (answer) {
      var r = JSON.parse(answer);
      if (Object.prototype.hasOwnProperty.call(r, "err")) throw r.err;
      return r.ok;
    }, function (e) { throw reason(e); });
  }
  function listen(event, handler) {
    if (typeof handler !== "function") return Promise.reject("listen: the handler is not a function");
    var name = String(event);
    var id = nextId++;
    var set = listeners.get(name);
    if (!set) { set = new Map(); listeners.set(name, set); }
    set.set(id, handler);
    return Promise.resolve(function unlisten() {
      var s = listeners.get(name);
      if (s) s.delete(id);
    });
  }
  function deliver(event, payloadText) {
    var set = listeners.get(event);
    if (!set || set.size === 0) return;
    var payload = JSON.parse(payloadText);
    Array.from(set.values()).forEach(function (h) {
      try { h({ event: event, payload: payload }); } catch (e) { console.error(e); }
    });
  }
  Object.defineProperty(window, "__TANDREL_IPC__", {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false, configurable: false, enumerable: false
  });
  Object.defineProperty(window, "__TANDREL_IPC_DELIVER__", {
    value: Object.freeze(deliver), writable: false, configurable: false, enumerable: false
  });
})();)JS";

constexpr const char* kDeliverCall =
    "var d = window.__TANDREL_IPC_DELIVER__; if (typeof d === 'function') d(name, payload); return null;";

struct State {
    platform::App* app = nullptr;
    WebKitWebView* view = nullptr;
    std::string token;
    std::function<void()> on_close;
};
State state;

// The page's calls, answered in turn (see CallQueue); made with the view,
// and never ended: a call may still run while the program quits.
shell_bridge::CallQueue* calls = nullptr;

std::string random_token() {
    std::random_device rd;
    static const char hex[] = "0123456789abcdef";
    std::string t;
    for (int i = 0; i < 32; ++i) t.push_back(hex[rd() % 16]);
    return t;
}

bool showing_app_origin() {
    if (state.view == nullptr) return false;
    const char* uri = webkit_web_view_get_uri(state.view);
    return uri != nullptr && shell_bridge::classify_navigation(uri) == Navigation::app;
}

// ---- schemes ---------------------------------------------------------------

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
            bool allow_app_origin) {
    auto* holder = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        holder->data(), holder->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!content_type.empty()) soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
    if (allow_app_origin) soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "tandrel://localhost");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

bool from_main_view(WebKitURISchemeRequest* request) {
    return state.view != nullptr && webkit_uri_scheme_request_get_web_view(request) == state.view;
}

void serve_app(WebKitURISchemeRequest* request, gpointer) {
    if (!from_main_view(request)) return finish(request, 403, "", {}, false);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::span<const app_config::EmbeddedAsset> table(kEmbeddedAssets, kEmbeddedAssetCount);
    auto asset = app_config::lookup_asset(table, path ? path : "/");
    if (!asset) return finish(request, 404, "", {}, false);
    // Each load of the page gets its own style nonce (the code editor mounts
    // its theme as a style element).
    if (asset->content_type.starts_with("text/html"))
        asset->bytes = app_config::insert_style_nonce(std::move(asset->bytes), app_config::fresh_style_nonce());
    finish(request, 200, asset->content_type, std::move(asset->bytes), false);
}

void serve_files(WebKitURISchemeRequest* request, gpointer) {
    if (!from_main_view(request)) return finish(request, 403, "", {}, false);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto r = files_scheme::serve_files_protocol(uri ? uri : "");
    finish(request, r.status, r.content_type, std::move(r.body), true);
}

// ---- bridge ----------------------------------------------------------------

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
    JSCValue* v = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    JSCContext* context = jsc_value_get_context(value);
    // Only the window "main" while it shows the app origin is answered.
    if (!showing_app_origin() || !jsc_value_is_string(value)) {
        reply_with(reply, context, shell_bridge::err_text(shell_bridge::kCallRefused));
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    std::string message(text ? text : "");
    g_free(text);
    g_object_ref(context);
    webkit_script_message_reply_ref(reply);
    ReplyText answer = [context, reply](std::string text) {
        run_on_main([context, reply, text = std::move(text)] {
            reply_with(reply, context, text);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    };
    calls->post(std::move(message), state.token, std::string(app_config::kMainWindow), std::move(answer));
    return TRUE;
}

// ---- navigation --------------------------------------------------------------

void open_externally(const char* uri) {
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &err)) {
        // The address itself is not logged.
        applog::line("shell", std::string("opening a link failed: ") + (err ? err->message : "unknown error"));
        g_clear_error(&err);
    }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // A document for the main frame from anywhere but the app origin
        // is not loaded; every other response: the web view's own handling.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
            !shell_bridge::main_frame_may_show(uri ? uri : "")) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
    Navigation where = shell_bridge::classify_navigation(uri ? uri : "");
    if (where == Navigation::external) {
        open_externally(shell_bridge::external_address(uri).c_str());
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || where == Navigation::refused) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The page never downloads anything (files are written through commands that
// ask the user where): a download it starts anyway is cancelled before a byte
// reaches the disk.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    // Only the scheme is named: data: and blob: addresses carry the content
    // itself, and others may carry tokens.
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const std::string text = uri ? uri : "";
    const auto colon = text.find(':');
    applog::line("shell",
                 "download refused (" + (colon == std::string::npos ? std::string("?") : text.substr(0, colon)) + ")");
    webkit_download_cancel(download);
}

// TANDREL_TRACE_STARTUP=1 reports, once, how long after the process
// started the page had loaded and painted its first frames (benchmarks).
double seconds_since_process_start() {
    FILE* f = std::fopen("/proc/self/stat", "r");
    if (f == nullptr) return -1;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');
    if (p == nullptr) return -1;
    // Field 22 (starttime, in clock ticks since boot); p points at the end of field 2.
    unsigned long long start = 0;
    int field = 2;
    for (const char* q = p + 1; *q && field < 22; ++q)
        if (*q == ' ') {
            ++field;
            if (field == 22) start = std::strtoull(q + 1, nullptr, 10);
        }
    double uptime = 0;
    if (FILE* u = std::fopen("/proc/uptime", "r")) {
        if (std::fscanf(u, "%lf", &uptime) != 1) uptime = 0;
        std::fclose(u);
    }
    return uptime - static_cast<double>(start) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool tracing_startup() {
    const char* trace = std::getenv("TANDREL_TRACE_STARTUP");
    return trace && *trace == '1';
}

void on_first_frames(GObject*, GAsyncResult*, gpointer) {
    std::fprintf(stderr, "[shell] first render after %.3f s\n", seconds_since_process_start());
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    static bool reported = false;
    if (reported) return;
    // The milestones on the way, for telling where the time goes.
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) {
        std::fprintf(stderr, "[shell] load %s after %.3f s\n", event == WEBKIT_LOAD_STARTED ? "started" : "committed",
                     seconds_since_process_start());
        return;
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::fprintf(stderr, "[shell] load finished after %.3f s\n", seconds_since_process_start());
    reported = true;
    webkit_web_view_call_async_javascript_function(
        view, "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return null;", -1,
        nullptr, nullptr, nullptr, nullptr, on_first_frames, nullptr);
}

// Documents without a response (about:blank, data:) reach the main frame
// without the response check: once one is committed there, the app comes
// back in its place.
void keep_main_frame_on_app(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (shell_bridge::main_frame_may_show(uri ? uri : "")) return;
    applog::line("shell", "the main frame left the app; loading the app again");
    webkit_web_view_load_uri(view, std::string(app_config::kAppOrigin).c_str());
}

void on_close(WebKitWebView*, gpointer) {
    // window.close() or a closing automation session: like the window's
    // close button, never closed.
    if (state.on_close) state.on_close();
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    applog::line("shell", "web process ended unexpectedly; reloading the page");
    webkit_web_view_load_uri(view, std::string(app_config::kAppOrigin).c_str());
}

// ---- permissions -------------------------------------------------------------

// The page may record from the microphone (voice input); every other
// permission (camera, screen, notifications, geolocation, device labels, …)
// is refused.
// The capture rule for one request of the view (shell_bridge::allow_capture).
bool capture_allowed(WebKitWebView* view, const shell_bridge::CaptureRequest& ask) {
    const char* uri = webkit_web_view_get_uri(view);
    return view == state.view && uri != nullptr && shell_bridge::allow_capture(ask, uri);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    bool allow = false;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        shell_bridge::CaptureRequest ask{webkit_user_media_permission_is_for_audio_device(media) != FALSE,
                                         webkit_user_media_permission_is_for_video_device(media) != FALSE,
                                         webkit_user_media_permission_is_for_display_device(media) != FALSE};
        allow = capture_allowed(view, ask);
    }
    if (allow)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

// Under automation WebKit lets the automation session decide every
// getUserMedia request without asking the view, so the end-to-end mode with
// mock devices puts the same rule in front of getUserMedia itself: each
// request first asks capture_allowed here and is refused as the permission
// request would be.
constexpr const char* kCaptureHandlerName = "tandrel-capture";
constexpr const char* kCaptureGateScript = R"JS((function () {
  const proto = window.MediaDevices && window.MediaDevices.prototype;
  if (!proto || typeof proto.getUserMedia !== 'function') return;
  const real = proto.getUserMedia;
  const wants = (c) => c !== undefined && c !== null && c !== false;
  proto.getUserMedia = async function (constraints) {
    const c = constraints || {};
    const allowed = await window.webkit.messageHandlers['tandrel-capture'].postMessage(
      JSON.stringify({ audio: wants(c.audio), video: wants(c.video) }));
    if (allowed !== true) throw new DOMException('Permission denied', 'NotAllowedError');
    return real.call(this, constraints);
  };
})();)JS";

gboolean on_capture_question(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    shell_bridge::CaptureRequest ask;
    bool readable = false;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        auto j = nlohmann::json::parse(text ? text : "", nullptr, false);
        g_free(text);
        if (j.is_object()) {
            ask.audio = j.value("audio", false);
            ask.video = j.value("video", false);
            readable = true;
        }
    }
    const bool allow = readable && capture_allowed(state.view, ask);
    JSCValue* answer = jsc_value_new_boolean(jsc_value_get_context(value), allow);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

void gate_mock_capture(WebKitUserContentManager* content) {
    WebKitUserScript* gate = webkit_user_script_new(kCaptureGateScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, gate);
    webkit_user_script_unref(gate);
    g_signal_connect(content, "script-message-with-reply-received::tandrel-capture", G_CALLBACK(on_capture_question),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kCaptureHandlerName, nullptr);
}

// ---- automation ----------------------------------------------------------------

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(state.view));
    if (GTK_IS_WINDOW(top)) gtk_window_present(GTK_WINDOW(top));
    return state.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(app_config::kProgramName).c_str());
    webkit_application_info_set_version(info, 1, 3, 18);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

}  // namespace

void trace_startup(const char* what) {
    if (tracing_startup()) std::fprintf(stderr, "[shell] %s after %.3f s\n", what, seconds_since_process_start());
}

GtkWidget* create(platform::App& app, const Options& options) {
    state.app = &app;
    state.token = random_token();
    if (calls == nullptr) calls = new shell_bridge::CallQueue(app);
    state.on_close = options.on_close;

    // The page's storage and caches live in the private data folder.
    const auto folders = app::web_data::prepare(options.data_dir);
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", folders.data.c_str(), "base-cache-directory", folders.cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);  // the context keeps it
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The page is Chinese whatever the system's locale: its date and time
    // fields take the zh-CN order instead of, say, the US one.
    const gchar* const languages[] = {"zh-CN", nullptr};
    webkit_web_context_set_preferred_languages(context, languages);
    const std::string app_scheme(app_config::kAppScheme), files_scheme_name(app_config::kFilesScheme);
    webkit_web_context_register_uri_scheme(context, app_scheme.c_str(), serve_app, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, files_scheme_name.c_str(), serve_files, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const auto& scheme : {app_scheme, files_scheme_name}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
    if (options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Without a hardware GL, compositing means llvmpipe drawing every frame
    // on the CPU: painting straight into shared memory is then faster.  A
    // real GPU keeps the engine's composited default (render_path.hpp).
    const bool without_compositing = render_path::choose_here() == render_path::Choice::never_composite;
    std::string script = kBridgeScript;
    script.replace(script.find("@TOKEN@"), 7, state.token);
    constexpr std::string_view kCompositingMark = "@WITHOUT_COMPOSITING@";
    script.replace(script.find(kCompositingMark), kCompositingMark.size(), without_compositing ? "true" : "false");
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(content, "script-message-with-reply-received::tandrel", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "is-controlled-by-automation", options.automation, nullptr));
    g_object_unref(content);
    g_object_unref(context);  // the view keeps it

    WebKitSettings* settings = webkit_web_view_get_settings(view);
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (without_compositing) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        applog::line("shell", "software GL: the web view paints without compositing");
    }
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    // Microphone capture for voice input (each request still passes
    // on_permission_request); no peer connections.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
    if (const char* fake = std::getenv("TANDREL_E2E_FAKE_MIC");
        options.automation && fake && std::strcmp(fake, "1") == 0) {
        webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
        gate_mock_capture(content);
    }

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(on_close), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(keep_main_frame_on_app), nullptr);
    script_dialogs::attach(view);
    caret_rest::attach(view, [] { emit("caret-still", nlohmann::ordered_json::object()); });
    state.view = view;
    if (tracing_startup()) {
        trace_startup("web view made");
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    }

    webkit_web_view_load_uri(view, std::string(app_config::kAppOrigin).c_str());
    return GTK_WIDGET(view);
}

namespace {

// The page's answer as JSON text, "" when it has no quit step.
constexpr const char* kQuitStepCall =
    "if (typeof window.__TANDREL_QUIT__ !== 'function') return '';"
    "return JSON.stringify(await window.__TANDREL_QUIT__(step));";

// One quit step in flight: the page's answer and the time limit race; the
// first finishes it, the later one frees it.
struct StepWait {
    std::function<void(const std::optional<std::string>&)> done;
    guint timer = 0;
    bool finished = false;
    int refs = 2;
};

void finish_step(StepWait* w, const std::optional<std::string>& answer) {
    if (w->finished) return;
    w->finished = true;
    if (w->timer != 0) g_source_remove(w->timer);
    w->timer = 0;
    w->done(answer);
}

void release_step(StepWait* w) {
    if (--w->refs == 0) delete w;
}

}  // namespace

void quit_step(const std::string& step, unsigned timeout_ms,
               std::function<void(const std::optional<std::string>&)> done) {
    if (state.view == nullptr || !showing_app_origin()) return done(std::string());
    auto* w = new StepWait{std::move(done)};
    w->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, timeout_ms,
        [](gpointer p) -> gboolean {
            auto* fw = static_cast<StepWait*>(p);
            fw->timer = 0;
            finish_step(fw, std::nullopt);
            return G_SOURCE_REMOVE;
        },
        w, [](gpointer p) { release_step(static_cast<StepWait*>(p)); });
    // The step is handed over as an argument, never pasted into the script.
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&b, "{sv}", "step", g_variant_new_string(step.c_str()));
    webkit_web_view_call_async_javascript_function(
        state.view, kQuitStepCall, -1, g_variant_builder_end(&b), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer p) {
            auto* fw = static_cast<StepWait*>(p);
            GError* err = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &err);
            std::string answer;
            if (v != nullptr && jsc_value_is_string(v)) {
                char* t = jsc_value_to_string(v);
                answer = t ? t : "";
                g_free(t);
            }
            if (v) g_object_unref(v);
            if (err) g_error_free(err);
            finish_step(fw, answer);
            release_step(fw);
        },
        w);
}

void open_path(const std::string& page_path) {
    // Only the page's own addresses, handed over as an argument (never
    // pasted into the script): the router follows history like a link.
    if (page_path.empty() || page_path[0] != '/' || page_path.rfind("//", 0) == 0 || !showing_app_origin()) return;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&b, "{sv}", "path", g_variant_new_string(page_path.c_str()));
    webkit_web_view_call_async_javascript_function(
        state.view, "history.pushState(null, '', path); dispatchEvent(new PopStateEvent('popstate')); return null;", -1,
        g_variant_builder_end(&b), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void emit(const std::string& name, const nlohmann::ordered_json& payload) {
    std::string text = shell_bridge::event_payload_text(payload);
    run_on_main([name, text = std::move(text)] {
        if (!showing_app_origin()) return;
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&b, "{sv}", "name", g_variant_new_string(name.c_str()));
        g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_string(text.c_str()));
        webkit_web_view_call_async_javascript_function(state.view, kDeliverCall, -1, g_variant_builder_end(&b), nullptr,
                                                       nullptr, nullptr, nullptr, nullptr);
    });
}

}  // namespace shell::web_view
