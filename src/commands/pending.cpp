// "take_pending_md_path": hands the cold-start file to the page once.
#include "commands/dispatch.hpp"

namespace commands::pending {

namespace {
const dispatch::Registrar kRows{
    dispatch::call("take_pending_md_path", [](platform::App& app) { return app.pending_md_path.take(); }),
};
}  // namespace

}  // namespace commands::pending
