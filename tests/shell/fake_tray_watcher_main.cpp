// tandrel-fake-tray-watcher OUT: a status-notifier watcher on the session bus
// with a host registered, for the end-to-end test: the program then takes
// the desktop for one that shows tray icons (closing the window hides it).
// It writes {"ready":true} to OUT once it owns its name, then one line per
// item that registers; SIGTERM ends it (the name goes with it).
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "fake_bus_service.hpp"

namespace {

constexpr const char* kXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)";

FILE* out = nullptr;

void write_line(const nlohmann::json& j) {
    std::fprintf(out, "%s\n", j.dump().c_str());
    std::fflush(out);
}

void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                 GDBusMethodInvocation* invocation, gpointer) {
    const gchar* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) write_line({{"item", service ? service : ""}});
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                       gpointer) {
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    if (g_strcmp0(name, "RegisteredStatusNotifierItems") == 0) return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tandrel-fake-tray-watcher OUT\n");
        return 2;
    }
    out = std::fopen(argv[1], "a");
    if (out == nullptr) return 1;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) return 1;
    static const GDBusInterfaceVTable vtable = {method_call, get_property, nullptr, {}};
    {
        fake_bus::Service service(address, kXml, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", &vtable,
                                  nullptr);
        g_free(address);
        if (service.conn() == nullptr) return 1;
        write_line({{"ready", true}});
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        g_unix_signal_add(
            SIGTERM,
            [](gpointer l) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(l));
                return G_SOURCE_REMOVE;
            },
            loop);
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
    }
    std::fclose(out);
    return 0;
}
