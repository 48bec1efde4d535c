// "convert_external_file" (a task: the conversion runs in a child process)
// and "convert_supported_formats".
#include "convert/convert.hpp"

#include "commands/dispatch.hpp"

namespace commands::convert {

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"convert_supported_formats", Runs::call,
     [](platform::App&, Args&) -> Outcome {
         jsonutil::OJson list = jsonutil::OJson::array();
         for (const auto& f : ::convert::supported_formats()) list.push_back(f);
         return Outcome::success(std::move(list));
     }},
    {"convert_external_file", Runs::task,
     [](platform::App&, Args& a) -> Outcome {
         std::string path;
         if (!a.text("path", path)) return a.failure();
         return dispatch::reply(::convert::convert_external_file(path));
     }},
};
}  // namespace

}  // namespace commands::convert
