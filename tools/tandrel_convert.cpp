// tandrel-convert: the conversion child on its own.  The desktop program
// starts it from its own folder for every document conversion
// ("tandrel-convert --md-convert-sidecar PATH"): it converts the one file,
// prints the result and exits, and links nothing of the GUI, so it starts
// in a few milliseconds where the desktop executable would first load
// GTK and WebKit.
#include <cstdio>
#include <string>
#include <vector>

#include "convert/convert.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (auto path = convert::child_path_from_args(args)) convert::run_cli_convert(*path);
    std::fputs("usage: tandrel-convert --md-convert-sidecar PATH\n", stderr);
    return 64;
}
