// tandrel-fake-notifications OUT: a notification server on the session bus
// for the end-to-end test, reading markup and offering actions.  Each
// notification it receives is appended to OUT as one line of JSON (summary,
// body, app_icon, desktop_entry, actions) after a first line {"ready":true};
// SIGUSR1 clicks the last notification; SIGTERM ends it.
#include <glib-unix.h>

#include <csignal>

#include "fake_bus_program.hpp"
#include "fake_notifications.hpp"

int main(int argc, char** argv) {
    fake_bus::Program program(argc, argv, "tandrel-fake-notifications");
    if (!program.ok()) return program.status();
    fake_notifications::Server server(program.bus_address(), {"body", "body-markup", "actions"},
                                      [&program](const fake_notifications::Received& r) {
                                          program.line({{"summary", r.summary},
                                                        {"body", r.body},
                                                        {"app_icon", r.app_icon},
                                                        {"desktop_entry", r.desktop_entry},
                                                        {"actions", r.actions}});
                                      });
    g_unix_signal_add(
        SIGUSR1,
        [](gpointer s) -> gboolean {
            static_cast<fake_notifications::Server*>(s)->click_last();
            return G_SOURCE_CONTINUE;
        },
        &server);
    program.serve();
    return 0;
}
