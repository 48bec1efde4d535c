#include "shell/notifier.hpp"

#include <libnotify/notify.h>

#include <future>
#include <memory>

#include "shell/main_thread.hpp"
#include "util/log.hpp"

namespace shell::notifier {

namespace {

constexpr const char* kDefaultAction = "default";
constexpr const char* kOpenLabel = "查看";

struct ServerCaps {
    bool body_markup = false;
    bool actions = false;
};

// What the notification server offers, asked for every notification: a
// server may start after the program (and one that reads markup in the
// body would take the user's own text, a nickname with "<" or "&", for
// markup), or be replaced by another.  Notifications are few; the question
// is one round trip.
ServerCaps server_caps() {
    ServerCaps caps;
    GList* list = notify_get_server_caps();
    for (GList* c = list; c; c = c->next) {
        const auto* cap = static_cast<const char*>(c->data);
        if (g_strcmp0(cap, "body-markup") == 0) caps.body_markup = true;
        if (g_strcmp0(cap, "actions") == 0) caps.actions = true;
    }
    g_list_free_full(list, g_free);
    return caps;
}

struct Click {
    OpenItem on_open;
    std::string path;
};

void on_action(NotifyNotification*, char*, gpointer data) {
    auto* click = static_cast<Click*>(data);
    if (click->on_open) click->on_open(click->path);
}

void on_closed(NotifyNotification* n, gpointer) { g_object_unref(n); }

}  // namespace

std::string show_here(const Identity& identity, const platform::Notice& notice, const OpenItem& on_open) {
    if (!notify_is_initted() && !notify_init(identity.app_name.c_str()))
        return "the notification facility could not start";
    ServerCaps caps = server_caps();
    std::string body = notice.body;
    if (caps.body_markup) {
        char* escaped = g_markup_escape_text(body.c_str(), -1);
        body = escaped;
        g_free(escaped);
    }
    NotifyNotification* n = notify_notification_new(notice.title.c_str(), body.c_str(),
                                                    identity.icon.empty() ? nullptr : identity.icon.c_str());
    if (!identity.desktop_entry.empty())
        notify_notification_set_hint_string(n, "desktop-entry", identity.desktop_entry.c_str());
    // A click opens the item: the notification stays referenced until the
    // server closes it, so that the click still reaches us.
    bool clickable = caps.actions && !notice.open_path.empty();
    if (clickable) {
        notify_notification_add_action(n, kDefaultAction, kOpenLabel, on_action, new Click{on_open, notice.open_path},
                                       [](gpointer p) { delete static_cast<Click*>(p); });
        g_signal_connect(n, "closed", G_CALLBACK(on_closed), nullptr);
    }
    GError* err = nullptr;
    std::string failure;
    if (!notify_notification_show(n, &err)) failure = err ? err->message : "unknown error";
    g_clear_error(&err);
    if (!clickable || !failure.empty()) g_object_unref(n);
    return failure;
}

DesktopNotifier::DesktopNotifier(Identity identity, OpenItem on_open)
    : identity_(std::move(identity)), on_open_(std::move(on_open)) {}

void DesktopNotifier::notify(const std::string& title, const std::string& body) {
    (void)show_on_main(platform::Notice{title, body, ""}, false);
}

Result<void> DesktopNotifier::show(const std::string& title, const std::string& body) {
    return show_on_main(platform::Notice{title, body, ""}, true);
}

void DesktopNotifier::notify_about(const platform::Notice& notice) { (void)show_on_main(notice, false); }

Result<void> DesktopNotifier::show_on_main(const platform::Notice& notice, bool wait) {
    auto done = std::make_shared<std::promise<std::string>>();
    auto answer = done->get_future();
    run_on_main([identity = identity_, on_open = on_open_, notice, done, wait] {
        std::string failure = show_here(identity, notice, on_open);
        // Nobody waits for this answer: say it here.
        if (!wait && !failure.empty())
            applog::line("notification", std::string("notification show failed: ") + failure);
        done->set_value(failure);
    });
    if (!wait) return success();
    std::string failure = answer.get();
    if (!failure.empty()) return Error::message(failure);
    return success();
}

}  // namespace shell::notifier
