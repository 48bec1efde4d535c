// "take_pending_md_path": hands the cold-start file to the page once.
#include "commands/dispatch.hpp"

namespace commands::pending {

namespace {
using dispatch::Args;
using dispatch::Outcome;
using dispatch::Runs;

const dispatch::Registrar kRows{
    {"take_pending_md_path", Runs::call,
     [](platform::App& app, Args&) -> Outcome {
         auto path = app.pending_md_path.take();
         if (!path) return Outcome::success(nullptr);
         return Outcome::success(*path);
     }},
};
}  // namespace

}  // namespace commands::pending
