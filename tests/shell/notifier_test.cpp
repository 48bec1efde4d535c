// Desktop notifications against a fake notification server on a private
// session bus: the program's icon and desktop entry travel with each; the
// body is escaped for a server that reads markup, also when that server
// started after the program's first notification; a click on a notice
// opens its item where the server offers actions.
#include "shell/notifier.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libnotify/notify.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using shell::notifier::Identity;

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

GTestDBus* test_bus = nullptr;

struct Received {
    std::string app_icon, summary, body, desktop_entry;
    std::vector<std::string> actions;
};

// A notification server in a thread of its own (as the desktop's would be
// another process), with the capabilities it is given.
class FakeServer {
public:
    explicit FakeServer(std::vector<std::string> caps) : caps_(std::move(caps)) {
        std::promise<void> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] {
            g_main_context_push_thread_default(context_);
            conn_ = g_dbus_connection_new_for_address_sync(
                g_test_dbus_get_bus_address(test_bus),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kServerXml, nullptr);
            static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
            object_ = g_dbus_connection_register_object(conn_, "/org/freedesktop/Notifications", info->interfaces[0],
                                                        &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(info);
            GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (r) g_variant_unref(r);
            ready.set_value();
            g_main_loop_run(loop_);
            g_dbus_connection_unregister_object(conn_, object_);
            g_dbus_connection_close_sync(conn_, nullptr, nullptr);
            g_object_unref(conn_);
            g_main_context_pop_thread_default(context_);
        });
        started.wait();
    }
    ~FakeServer() {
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
    std::vector<Received> received() {
        std::lock_guard lk(mu_);
        return received_;
    }
    // The user clicks the last notification.
    void click_last() {
        g_dbus_connection_emit_signal(conn_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                      "ActionInvoked", g_variant_new("(us)", last_id_.load(), "default"), nullptr);
        g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
    }

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* call, gpointer data) {
        auto* self = static_cast<FakeServer*>(data);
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
            g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app_name, &replaces, &icon, &summary, &body, &actions,
                          &hints, &timeout);
            r.app_icon = icon;
            r.summary = summary;
            r.body = body;
            const char* a;
            while (g_variant_iter_next(actions, "&s", &a)) r.actions.emplace_back(a);
            g_variant_iter_free(actions);
            const char* entry = nullptr;
            if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) r.desktop_entry = entry;
            g_variant_unref(hints);
            {
                std::lock_guard lk(self->mu_);
                self->received_.push_back(r);
            }
            self->last_id_ = self->last_id_ + 1;
            g_dbus_method_invocation_return_value(call, g_variant_new("(u)", self->last_id_.load()));
        } else {
            g_dbus_method_invocation_return_value(call, nullptr);
        }
    }
    std::vector<std::string> caps_;
    GMainContext* context_ = g_main_context_new();
    GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
    std::thread thread_;
    GDBusConnection* conn_ = nullptr;
    guint object_ = 0;
    std::mutex mu_;
    std::vector<Received> received_;
    std::atomic<guint> last_id_{0};
};

class Notifier : public ::testing::Test {
protected:
    // A bus of each test's own, and libnotify started afresh on it.
    void SetUp() override {
        test_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(test_bus);
    }
    void TearDown() override {
        notify_uninit();  // lets go of the bus before it goes down
        g_test_dbus_down(test_bus);
        g_object_unref(test_bus);
    }
    const Identity identity{"Tandrel", "com.tandrel.desktop", "com.tandrel.desktop"};
};

TEST_F(Notifier, MarkupEscapedForAServerThatStartsLater) {
    const platform::Notice notice{"定时提醒", "<a href=\"https://x.example\">林</a> & <img src=x>", ""};
    // No server yet: the notification cannot be shown, and says so.
    EXPECT_NE(shell::notifier::show_here(identity, notice, nullptr), "");

    FakeServer server({"body", "body-markup"});
    EXPECT_EQ(shell::notifier::show_here(identity, notice, nullptr), "");
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].summary, "定时提醒");
    EXPECT_EQ(got[0].body, "&lt;a href=&quot;https://x.example&quot;&gt;林&lt;/a&gt; &amp; &lt;img src=x&gt;");
    EXPECT_EQ(got[0].app_icon, "com.tandrel.desktop");
    EXPECT_EQ(got[0].desktop_entry, "com.tandrel.desktop");
}

TEST_F(Notifier, PlainServerGetsTheTextAsItStands) {
    FakeServer server({"body"});
    EXPECT_EQ(shell::notifier::show_here(identity, {"定时提醒", "A & <B>", "/events/e1"}, nullptr), "");
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, "A & <B>");
    EXPECT_TRUE(got[0].actions.empty());  // no actions on this server: nothing to click
}

TEST_F(Notifier, ClickOpensTheItem) {
    FakeServer server({"body", "actions"});
    std::vector<std::string> opened;
    auto on_open = [&](const std::string& path) { opened.push_back(path); };
    EXPECT_EQ(shell::notifier::show_here(identity, {"定时提醒", "定时提醒", ""}, on_open), "");
    EXPECT_EQ(shell::notifier::show_here(identity, {"定时提醒", "晚餐", "/events/e1"}, on_open), "");
    auto got = server.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].actions.empty());  // a reminder of nothing opens nothing
    EXPECT_EQ(got[1].actions, (std::vector<std::string>{"default", "查看"}));

    server.click_last();
    // The click arrives through this thread's main context (bounded, so a
    // lost click fails instead of hanging).
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (opened.empty() && std::chrono::steady_clock::now() < end)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    EXPECT_EQ(opened, (std::vector<std::string>{"/events/e1"}));
}

}  // namespace
