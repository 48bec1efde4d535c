// tandrel-fake-tray-watcher OUT: a status-notifier watcher on the session bus
// with a host registered, for the end-to-end test: the program then takes
// the desktop for one that shows tray icons (closing the window hides it).
// It writes {"ready":true} to OUT once it owns its name, then one line per
// item that registers; SIGTERM ends it (the name goes with it).
#include "fake_bus_program.hpp"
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

fake_bus::Program* program = nullptr;

void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                 GDBusMethodInvocation* invocation, gpointer) {
    const gchar* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) program->line({{"item", service ? service : ""}});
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
    fake_bus::Program prog(argc, argv, "tandrel-fake-tray-watcher");
    if (!prog.ok()) return prog.status();
    program = &prog;
    static const GDBusInterfaceVTable vtable = {method_call, get_property, nullptr, {}};
    fake_bus::Service service(prog.bus_address(), kXml, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                              &vtable, nullptr);
    if (service.conn() == nullptr) return 1;
    prog.serve();
    return 0;
}
