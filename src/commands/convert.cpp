// "convert_external_file" (a task: the conversion runs in a child process)
// and "convert_supported_formats".
#include "convert/convert.hpp"

#include "commands/dispatch.hpp"

namespace commands::convert {

namespace {
const dispatch::Registrar kRows{
    dispatch::call("convert_supported_formats", ::convert::supported_formats),
    dispatch::task("convert_external_file", ::convert::convert_external_file, "path"),
};
}  // namespace

}  // namespace commands::convert
