// The desktop program's entry: the conversion child switch, then the
// start-up and the GTK shell.
#include <string>
#include <vector>

#include "app/app.hpp"
#include "shell/shell.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    app::run_conversion_child_if_asked(args);
    return shell::run(args);
}
