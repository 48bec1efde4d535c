// Whether a tray host is there, against a fake org.kde.StatusNotifierWatcher
// on a private session bus: at start (with and without a watcher, with and
// without a host), and as hosts register, leave, and the watcher goes away.
#include "shell/tray_host.hpp"

#include "fake_bus_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// A watcher on its own thread and connection (as another process would be:
// the watch asks it synchronously at start): it owns the well-known name and
// answers the host property from `host`.
class FakeWatcher {
public:
    explicit FakeWatcher(bool host)
        : host_(host),
          service_(g_test_dbus_get_bus_address(bus()), kWatcherXml, shell::tray_host::kWatcherPath,
                   shell::tray_host::kWatcherName, vtable(), this) {}
    // A host registers or leaves: the property changes, then the signal.
    void set_host(bool host) {
        host_ = host;
        g_dbus_connection_emit_signal(
            service_.conn(), nullptr, shell::tray_host::kWatcherPath, shell::tray_host::kWatcherInterface,
            host ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr, nullptr);
        g_dbus_connection_flush_sync(service_.conn(), nullptr, nullptr);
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
    static const GDBusInterfaceVTable* vtable() {
        static const GDBusInterfaceVTable table = {nullptr, get_property, nullptr, {}};
        return &table;
    }
    std::atomic<bool> host_;
    fake_bus::Service service_;  // last: it answers from host_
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
