// Whether the desktop can show the tray icon: a status-notifier host (the
// part of a panel that draws tray icons) registered with the session's
// org.kde.StatusNotifierWatcher.  Without one, a window hidden "to the
// tray" would leave the program running where nobody can see it, so the
// window's close button minimises instead (close_action).
//
// The watch asks once when it starts, then follows the watcher coming and
// going and its host-registered and -unregistered signals.  Only GIO, no
// GTK: tests run it against a fake watcher on a private bus.
//
// Threading: the thread that owns the main context the watch was made on
// (the GTK main thread in the program); the listener is called there.
#pragma once

#include <gio/gio.h>

#include <functional>

namespace shell::tray_host {

inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
inline constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";

enum class CloseAction {
    hide_to_tray,  // a host shows the tray icon, through which the window comes back
    minimise,      // no host: the window stays in the task bar
};

// What closing the window does with or without a host.
CloseAction close_action(bool host_present);

class Watch {
public:
    // Starts watching on `bus` (kept referenced); learns the present state
    // before returning.  A null bus: no session bus, so never a host.
    // `on_change` is called with the new state each time it changes.
    Watch(GDBusConnection* bus, std::function<void(bool)> on_change);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    bool host_present() const { return present_; }

private:
    static void on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
    static void on_vanished(GDBusConnection*, const gchar*, gpointer self);
    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                          gpointer self);
    static void on_answer(GObject* bus, GAsyncResult* result, gpointer data);
    void ask_async();
    void set(bool present);

    GDBusConnection* bus_ = nullptr;
    std::function<void(bool)> on_change_;
    bool present_ = false;
    guint name_watch_ = 0;
    guint signals_ = 0;
    GCancellable* cancel_ = nullptr;
};

}  // namespace shell::tray_host
