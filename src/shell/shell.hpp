// The desktop program: start-up, then the GTK application with its one
// window hosting the embedded web interface, tray icon, global shortcut
// and single-instance hand-over.  The only code that includes GTK or
// WebKit lives in src/shell/.
#pragma once

#include <string>
#include <vector>

namespace shell {

// Runs the program to its end; the process's exit status.  A second
// launch hands its arguments to the running instance and returns 0.
int run(const std::vector<std::string>& args);

}  // namespace shell
