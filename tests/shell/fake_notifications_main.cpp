// tandrel-fake-notifications OUT: a notification server on the session bus
// for the end-to-end test, reading markup and offering actions.  Each
// notification it receives is appended to OUT as one line of JSON (summary,
// body, app_icon, desktop_entry, actions) after a first line {"ready":true};
// SIGUSR1 clicks the last notification; SIGTERM ends it.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <mutex>

#include <nlohmann/json.hpp>

#include "fake_notifications.hpp"

namespace {

std::mutex out_mu;
FILE* out = nullptr;

void write_line(const nlohmann::json& j) {
    std::lock_guard lk(out_mu);
    std::fprintf(out, "%s\n", j.dump().c_str());
    std::fflush(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tandrel-fake-notifications OUT\n");
        return 2;
    }
    out = std::fopen(argv[1], "a");
    if (out == nullptr) return 1;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) return 1;
    fake_notifications::Server server(address, {"body", "body-markup", "actions"},
                                      [](const fake_notifications::Received& r) {
                                          write_line({{"summary", r.summary},
                                                      {"body", r.body},
                                                      {"app_icon", r.app_icon},
                                                      {"desktop_entry", r.desktop_entry},
                                                      {"actions", r.actions}});
                                      });
    g_free(address);
    write_line({{"ready", true}});
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(
        SIGUSR1,
        [](gpointer s) -> gboolean {
            static_cast<fake_notifications::Server*>(s)->click_last();
            return G_SOURCE_CONTINUE;
        },
        &server);
    g_unix_signal_add(
        SIGTERM,
        [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    std::fclose(out);
    return 0;
}
