// "get_install_id".
#include "storage/install_id.hpp"
#include "commands/dispatch.hpp"

namespace commands::install {
namespace {
const dispatch::Registrar kRows{
    {"get_install_id", dispatch::Runs::call,
     [](platform::App&, dispatch::Args&) -> dispatch::Outcome {
         return dispatch::Outcome::success(install_id::get_or_create());
     }},
};
}  // namespace
}  // namespace commands::install
