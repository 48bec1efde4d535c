// What the standalone fake bus services (tandrel-fake-notifications,
// tandrel-fake-tray-watcher) share: the command line "NAME OUT", the report
// file OUT that gets one JSON line per event (written from any thread,
// flushed at once), the session bus's address, and a main loop that ends at
// SIGTERM.
#pragma once

#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace fake_bus {

class Program {
public:
    // Reads "NAME OUT"; ok() is false (with status() the exit status) when
    // the line is wrong, OUT cannot be opened or there is no session bus.
    Program(int argc, char** argv, const char* name) {
        if (argc != 2) {
            std::fprintf(stderr, "usage: %s OUT\n", name);
            status_ = 2;
            return;
        }
        out_ = std::fopen(argv[1], "a");
        gchar* address = out_ ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr) : nullptr;
        if (address == nullptr) return;
        address_ = address;
        g_free(address);
        status_ = 0;
    }
    ~Program() {
        if (out_ != nullptr) std::fclose(out_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool ok() const { return status_ == 0; }
    int status() const { return status_; }
    const std::string& bus_address() const { return address_; }

    void line(const nlohmann::json& j) {
        std::lock_guard lk(mu_);
        std::fprintf(out_, "%s\n", j.dump().c_str());
        std::fflush(out_);
    }

    // Says {"ready":true}, then runs the default main loop until SIGTERM.
    void serve() {
        line({{"ready", true}});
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

private:
    std::mutex mu_;
    FILE* out_ = nullptr;
    std::string address_;
    int status_ = 1;
};

}  // namespace fake_bus
