// A fake D-Bus service for the shell's tests: on a thread of its own (as
// another process would be, so a caller may ask it synchronously), on its
// own connection to the bus at `bus_address`, it exports one object from its
// introspection XML and owns one well-known name.  The name goes with the
// service when it is destroyed.
#pragma once

#include <gio/gio.h>

#include <future>
#include <string>
#include <thread>

namespace fake_bus {

class Service {
public:
    // `vtable` and `user_data` answer the object's calls and properties on
    // the service's thread.  Returns once the name is owned (or the bus could
    // not be reached: then conn() is null).
    Service(const std::string& bus_address, const char* xml, const char* path, const char* name,
            const GDBusInterfaceVTable* vtable, gpointer user_data) {
        std::promise<void> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready, bus_address, xml, path, name, vtable, user_data] {
            g_main_context_push_thread_default(context_);
            conn_ = g_dbus_connection_new_for_address_sync(
                bus_address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            guint object = 0;
            if (conn_ != nullptr) {
                GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
                object = g_dbus_connection_register_object(conn_, path, info->interfaces[0], vtable, user_data, nullptr,
                                                           nullptr);
                g_dbus_node_info_unref(info);
                GVariant* r = g_dbus_connection_call_sync(
                    conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                    g_variant_new("(su)", name, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
                if (r) g_variant_unref(r);
            }
            ready.set_value();
            g_main_loop_run(loop_);
            if (conn_ != nullptr) {
                g_dbus_connection_unregister_object(conn_, object);
                g_dbus_connection_close_sync(conn_, nullptr, nullptr);  // the name goes with the connection
                g_object_unref(conn_);
            }
            g_main_context_pop_thread_default(context_);
        });
        started.wait();
    }
    ~Service() {
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The service's connection (null when the bus could not be reached), for
    // emitting its signals.
    GDBusConnection* conn() const { return conn_; }

private:
    GMainContext* context_ = g_main_context_new();
    GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
    std::thread thread_;
    GDBusConnection* conn_ = nullptr;
};

}  // namespace fake_bus
