// Hops from any thread to the GTK main thread.
#pragma once

#include <functional>

namespace shell {

// Runs fn on the GTK main thread: at once when called there, else from
// the main loop as soon as it is idle.
void run_on_main(std::function<void()> fn);

}  // namespace shell
