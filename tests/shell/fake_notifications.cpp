/*
 * Implements the fake notification server: the constructor hands the fixed introspection XML,
 * object path, bus name and a static vtable to a fake_bus::Service, which routes method calls to
 * on_call on the service's thread. For Notify, on_call parses the arguments, appends the
 * notification under the mutex, advances the id counter, tells the optional callback and replies
 * with the new id. received copies the record for the test's thread, and click_last emits
 * ActionInvoked for the latest id.
 */
#include "fake_notifications.hpp"

namespace fake_notifications {

namespace {

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kServerXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

}  // namespace

// The interface name doubles as the well-known bus name the service owns, and `this` is the
// user_data that on_call gets back.
Server::Server(const std::string& bus_address, std::vector<std::string> caps,
               std::function<void(const Received&)> on_notify)
    : caps_(std::move(caps)),
      on_notify_(std::move(on_notify)),
      service_(bus_address, kServerXml, kPath, kInterface, vtable(), this) {}

Server::~Server() = default;

const GDBusInterfaceVTable* Server::vtable() {
    // A function-local static, so the pointer handed to the bus stays valid for every server; it
    // has no property getter or setter.
    static const GDBusInterfaceVTable table = {on_call, nullptr, nullptr, {}};
    return &table;
}

std::vector<Received> Server::received() {
    // on_call appends on the service's thread, so a copy is taken under the lock instead of a
    // reference to the live vector.
    std::lock_guard lk(mu_);
    return received_;
}

void Server::click_last() {
    GDBusConnection* conn = service_.conn();
    // A null connection means the bus was never reached, and then there is nothing to click.
    if (conn == nullptr) return;
    g_dbus_connection_emit_signal(conn, nullptr, kPath, kInterface, "ActionInvoked",
                                  g_variant_new("(us)", last_id_.load(), "default"), nullptr);
    // Flushing sends the signal before this returns, so a caller waiting for the click does not
    // depend on later bus traffic.
    g_dbus_connection_flush_sync(conn, nullptr, nullptr);
}

void Server::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                     GDBusMethodInvocation* call, gpointer data) {
    auto* self = static_cast<Server*>(data);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
        for (const auto& c : self->caps_) g_variant_builder_add(&b, "s", c.c_str());
        g_dbus_method_invocation_return_value(call, g_variant_new("(as)", &b));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
        g_dbus_method_invocation_return_value(call, g_variant_new("(ssss)", "fake", "tandrel", "1", "1.2"));
    } else if (g_strcmp0(method, "Notify") == 0) {
        Received r;
        const char *app_name, *icon, *summary, *body;
        guint replaces;
        GVariantIter* actions;
        GVariant* hints;
        gint timeout;
        // The &s strings borrow from params and are copied into r; actions and hints are new
        // references, released below.
        g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app_name, &replaces, &icon, &summary, &body, &actions, &hints,
                      &timeout);
        r.app_icon = icon;
        r.summary = summary;
        r.body = body;
        const char* a;
        while (g_variant_iter_next(actions, "&s", &a)) r.actions.emplace_back(a);
        g_variant_iter_free(actions);
        const char* entry = nullptr;
        // desktop_entry stays empty when the hint is absent or is not a string.
        if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) r.desktop_entry = entry;
        g_variant_unref(hints);
        {
            std::lock_guard lk(self->mu_);
            self->received_.push_back(r);
        }
        // Ids start at 1: the first notification is answered with 1, and click_last then names it.
        self->last_id_ = self->last_id_ + 1;
        // The callback runs before the reply, so the caller's Notify returns only after the
        // callback has finished.
        if (self->on_notify_) self->on_notify_(r);
        g_dbus_method_invocation_return_value(call, g_variant_new("(u)", self->last_id_.load()));
    } else {
        // Any other method, such as CloseNotification, gets an empty reply.
        g_dbus_method_invocation_return_value(call, nullptr);
    }
}

}  // namespace fake_notifications
