// "get_install_id".
#include "storage/install_id.hpp"
#include "commands/dispatch.hpp"

namespace commands::install {
namespace {
// The command takes no arguments and replies with whatever install_id::get_or_create returns.
const dispatch::Registrar kRows{
    dispatch::call("get_install_id", install_id::get_or_create),
};
}  // namespace
}  // namespace commands::install
