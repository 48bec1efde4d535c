// A fake desktop notification server (org.freedesktop.Notifications) for
// tests: it runs in a thread of its own (as the desktop's server would be
// another process) on the bus at `bus_address`, answers with the
// capabilities it is given, records every notification and can "click" the
// last one.  Used by the notifier test and, as tandrel-fake-notifications,
// by the end-to-end test.
#pragma once

#include <gio/gio.h>

#include "fake_bus_service.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace fake_notifications {

struct Received {
    std::string app_icon, summary, body, desktop_entry;
    std::vector<std::string> actions;
};

class Server {
public:
    // Owns the server's name once constructed.  `on_notify` (optional) is
    // told each notification, on the server's thread.
    Server(const std::string& bus_address, std::vector<std::string> caps,
           std::function<void(const Received&)> on_notify = nullptr);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::vector<Received> received();
    // The user clicks the last notification (its default action).
    void click_last();

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* call, gpointer data);
    static const GDBusInterfaceVTable* vtable();
    std::vector<std::string> caps_;
    std::function<void(const Received&)> on_notify_;
    std::mutex mu_;
    std::vector<Received> received_;
    std::atomic<guint> last_id_{0};
    // Last, so that it starts answering after everything above is made and
    // stops before any of it goes.
    fake_bus::Service service_;
};

}  // namespace fake_notifications
