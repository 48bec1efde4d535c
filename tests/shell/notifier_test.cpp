// Desktop notifications against a fake notification server on a private
// session bus: the program's icon and desktop entry travel with each; the
// body is escaped for a server that reads markup, also when that server
// started after the program's first notification; a click on a notice
// opens its item where the server offers actions.
#include "shell/notifier.hpp"

#include "fake_notifications.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libnotify/notify.h>

#include <chrono>
#include <vector>

namespace {

using shell::notifier::Identity;

using Server = fake_notifications::Server;

GTestDBus* test_bus = nullptr;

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

    Server server(g_test_dbus_get_bus_address(test_bus), {"body", "body-markup"});
    EXPECT_EQ(shell::notifier::show_here(identity, notice, nullptr), "");
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].summary, "定时提醒");
    EXPECT_EQ(got[0].body, "&lt;a href=&quot;https://x.example&quot;&gt;林&lt;/a&gt; &amp; &lt;img src=x&gt;");
    EXPECT_EQ(got[0].app_icon, "com.tandrel.desktop");
    EXPECT_EQ(got[0].desktop_entry, "com.tandrel.desktop");
}

TEST_F(Notifier, PlainServerGetsTheTextAsItStands) {
    Server server(g_test_dbus_get_bus_address(test_bus), {"body"});
    EXPECT_EQ(shell::notifier::show_here(identity, {"定时提醒", "A & <B>", "/events/e1"}, nullptr), "");
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, "A & <B>");
    EXPECT_TRUE(got[0].actions.empty());  // no actions on this server: nothing to click
}

TEST_F(Notifier, ClickOpensTheItem) {
    Server server(g_test_dbus_get_bus_address(test_bus), {"body", "actions"});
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
