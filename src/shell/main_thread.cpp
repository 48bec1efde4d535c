/*
 * Runs a callback on the GTK main thread: directly when the caller owns the default main context,
 * otherwise queued on the heap.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

#include "util/tasks.hpp"

namespace shell {

namespace {

gboolean run_queued(gpointer data) {
    auto* fn = static_cast<std::function<void()>*>(data);
    tasks::run_guarded("shell", *fn);
    // Frees the copy that run_on_main allocated.
    delete fn;
    return G_SOURCE_REMOVE;
}

}  // namespace

void run_on_main(std::function<void()> fn) {
    if (g_main_context_is_owner(g_main_context_default())) {
        tasks::run_guarded("shell", fn);
        return;
    }
    g_main_context_invoke(nullptr, run_queued, new std::function<void()>(std::move(fn)));
}

}  // namespace shell
