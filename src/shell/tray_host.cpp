#include "shell/tray_host.hpp"

namespace shell::tray_host {

namespace {

constexpr const char* kProperty = "IsStatusNotifierHostRegistered";
constexpr int kAskTimeoutMs = 1000;

// The watcher's answer to Properties.Get: true only for a boolean true.
bool registered_in(GVariant* answer) {
    if (answer == nullptr || !g_variant_is_of_type(answer, G_VARIANT_TYPE("(v)"))) return false;
    GVariant* boxed = nullptr;
    g_variant_get(answer, "(v)", &boxed);
    bool yes = boxed != nullptr && g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(boxed);
    if (boxed) g_variant_unref(boxed);
    return yes;
}

GVariant* get_property_args() { return g_variant_new("(ss)", kWatcherInterface, kProperty); }

}  // namespace

CloseAction close_action(bool host_present) { return host_present ? CloseAction::hide_to_tray : CloseAction::minimise; }

Watch::Watch(GDBusConnection* bus, std::function<void(bool)> on_change) : on_change_(std::move(on_change)) {
    if (bus == nullptr) return;
    bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    cancel_ = g_cancellable_new();
    // The state at start, before anything else may ask for it.  Never
    // starts a watcher (no auto-start), and a missing one answers at once.
    GVariant* answer = g_dbus_connection_call_sync(bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties",
                                                   "Get", get_property_args(), G_VARIANT_TYPE("(v)"),
                                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskTimeoutMs, nullptr, nullptr);
    present_ = registered_in(answer);
    if (answer) g_variant_unref(answer);
    // Any signal of the watcher's interface (a host registered or gone) or
    // a change of its properties: ask again rather than trust the signal,
    // since another host may still be there.
    signals_ = g_dbus_connection_signal_subscribe(bus_, nullptr, nullptr, nullptr, kWatcherPath, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    name_watch_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared,
                                                 on_vanished, this, nullptr);
}

Watch::~Watch() {
    if (cancel_) {
        g_cancellable_cancel(cancel_);
        g_object_unref(cancel_);
    }
    if (name_watch_) g_bus_unwatch_name(name_watch_);
    if (signals_ && bus_) g_dbus_connection_signal_unsubscribe(bus_, signals_);
    if (bus_) g_object_unref(bus_);
}

void Watch::set(bool present) {
    if (present == present_) return;
    present_ = present;
    if (on_change_) on_change_(present);
}

void Watch::ask_async() {
    // The answer holds a reference to the cancellable: a watch destroyed
    // meanwhile cancels it, and the answer then touches nothing.
    g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                           get_property_args(), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskTimeoutMs,
                           cancel_, on_answer, this);
}

void Watch::on_answer(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    if (!cancelled) static_cast<Watch*>(data)->set(registered_in(answer));
    if (answer) g_variant_unref(answer);
}

void Watch::on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    static_cast<Watch*>(self)->ask_async();
}

void Watch::on_vanished(GDBusConnection*, const gchar*, gpointer self) { static_cast<Watch*>(self)->set(false); }

void Watch::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar*, GVariant*,
                      gpointer self) {
    if (g_strcmp0(interface, kWatcherInterface) != 0 && g_strcmp0(interface, "org.freedesktop.DBus.Properties") != 0)
        return;
    static_cast<Watch*>(self)->ask_async();
}

}  // namespace shell::tray_host
