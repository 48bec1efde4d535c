// The web view of the window "main": the web context with the app scheme
// (tandrel://localhost/, the embedded interface) and the "files" scheme,
// the injected bridge object, the navigation rules and pushed events.
//
// Threading: create() and everything else here run on the GTK main
// thread; emit() hops there itself.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

#include "util/platform.hpp"

namespace shell::web_view {

struct Options {
    bool automation = false;  // started by WebKitWebDriver
    // The private data folder; the web view keeps its own data inside it.
    std::filesystem::path data_dir;
    // window.close() or a closing automation session: what the window's
    // close button does.
    std::function<void()> on_close;
};

// Creates the web view and starts loading the app origin.
// With TANDREL_TRACE_STARTUP=1, writes "[shell] {what} after {seconds} s"
// (seconds since the process started) to standard error; otherwise nothing.
void trace_startup(const char* what);

GtkWidget* create(platform::App& app, const Options& options);

// One step of the page's side of quitting (window.__TANDREL_QUIT__, see
// the page's platform/flush): "check" saves pending note text and answers
// {"unsaved":N,"can_save":B}; "save" saves the unsaved input and answers
// true when all of it was saved; "end" saves note text and keeps recovery
// copies of the rest.  done gets the answer as JSON text, "" when the page
// does not show the app or has no quit step, or nothing when it did not
// answer within timeout_ms (a page busy with a long text may hold unsaved
// input it could not tell of); once, on the main thread.  Main thread only.
void quit_step(const std::string& step, unsigned timeout_ms,
               std::function<void(const std::optional<std::string>&)> done);

// Shows the page at an address of its own ("/events/…"), as an in-app
// navigation.  Main thread only; nothing when the app is not showing.
void open_path(const std::string& page_path);

// Sends a named event to the page's listeners (any thread).
void emit(const std::string& name, const nlohmann::ordered_json& payload);

}  // namespace shell::web_view
