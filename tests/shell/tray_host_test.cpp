// Whether a tray host is there, against a fake org.kde.StatusNotifierWatcher
// on a private session bus: at start (with and without a watcher, with and
// without a host), and as hosts register, leave, and the watcher goes away.
#include "shell/tray_host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using shell::tray_host::CloseAction;
using shell::tray_host::Watch;

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)";

// A watcher in a thread of its own (as another process would be: the watch
// asks it synchronously at start), on its own connection: it owns the
// well-known name and answers the host property from `host`.
class FakeWatcher {
public:
    explicit FakeWatcher(bool host) : host_(host) {
        std::promise<void> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] {
            g_main_context_push_thread_default(context_);
            conn_ = g_dbus_connection_new_for_address_sync(
                g_test_dbus_get_bus_address(bus()),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
            static const GDBusInterfaceVTable vtable = {nullptr, get_property, nullptr, {}};
            object_ = g_dbus_connection_register_object(conn_, shell::tray_host::kWatcherPath, info->interfaces[0],
                                                        &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(info);
            GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", shell::tray_host::kWatcherName, 4u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (r) g_variant_unref(r);
            ready.set_value();
            g_main_loop_run(loop_);
            g_dbus_connection_unregister_object(conn_, object_);
            g_dbus_connection_close_sync(conn_, nullptr, nullptr);  // the name goes with the connection
            g_object_unref(conn_);
            g_main_context_pop_thread_default(context_);
        });
        started.wait();
    }
    ~FakeWatcher() {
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
    // A host registers or leaves: the property changes, then the signal.
    void set_host(bool host) {
        host_ = host;
        g_dbus_connection_emit_signal(
            conn_, nullptr, shell::tray_host::kWatcherPath, shell::tray_host::kWatcherInterface,
            host ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr, nullptr);
        g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
    }
    static GTestDBus*& bus() {
        static GTestDBus* b = nullptr;
        return b;
    }

private:
    static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                  GError** error, gpointer self) {
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") != 0) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
            return nullptr;
        }
        return g_variant_new_boolean(static_cast<FakeWatcher*>(self)->host_.load());
    }
    GMainContext* context_ = g_main_context_new();
    GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
    std::thread thread_;
    GDBusConnection* conn_ = nullptr;
    guint object_ = 0;
    std::atomic<bool> host_;
};

class TrayHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        FakeWatcher::bus() = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(FakeWatcher::bus());
    }
    static void TearDownTestSuite() {
        g_test_dbus_down(FakeWatcher::bus());
        g_object_unref(FakeWatcher::bus());
    }
    void SetUp() override {
        client_ = g_dbus_connection_new_for_address_sync(
            g_test_dbus_get_bus_address(FakeWatcher::bus()),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        ASSERT_NE(client_, nullptr);
    }
    void TearDown() override {
        g_dbus_connection_close_sync(client_, nullptr, nullptr);
        g_object_unref(client_);
    }
    // Runs the main context until the watch reports `want` (bounded, so a
    // broken watch fails instead of hanging).
    static bool becomes(const Watch& w, bool want) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (w.host_present() != want && std::chrono::steady_clock::now() < end)
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
        return w.host_present() == want;
    }
    GDBusConnection* client_ = nullptr;
};

TEST_F(TrayHost, CloseActionFollowsTheHost) {
    EXPECT_EQ(shell::tray_host::close_action(true), CloseAction::hide_to_tray);
    EXPECT_EQ(shell::tray_host::close_action(false), CloseAction::minimise);
}

TEST_F(TrayHost, StateAtStart) {
    struct Case {
        const char* what;
        bool watcher;
        bool host;
        bool want;
    } cases[] = {
        {"no watcher (stock GNOME)", false, false, false},
        {"a watcher without a host", true, false, false},
        {"a watcher with a host", true, true, true},
    };
    for (const auto& c : cases) {
        std::unique_ptr<FakeWatcher> watcher;
        if (c.watcher) watcher = std::make_unique<FakeWatcher>(c.host);
        Watch w(client_, nullptr);
        // Known as the watch is made, before any main-loop turn.
        EXPECT_EQ(w.host_present(), c.want) << c.what;
    }
    Watch without_bus(nullptr, nullptr);
    EXPECT_FALSE(without_bus.host_present());
}

TEST_F(TrayHost, FollowsHostsAndTheWatcher) {
    std::vector<bool> told;
    Watch w(client_, [&](bool present) { told.push_back(present); });
    ASSERT_FALSE(w.host_present());

    auto watcher = std::make_unique<FakeWatcher>(true);  // a panel with a tray starts
    EXPECT_TRUE(becomes(w, true));
    watcher->set_host(false);  // its host leaves
    EXPECT_TRUE(becomes(w, false));
    watcher->set_host(true);  // and comes back
    EXPECT_TRUE(becomes(w, true));
    watcher.reset();  // the watcher itself goes away
    EXPECT_TRUE(becomes(w, false));
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
