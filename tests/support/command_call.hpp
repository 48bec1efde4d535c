// One command run on an App as the page runs it, and its answer waited
// for: an ordinary command answers inside the call, a task command from
// the worker pool when it ends.  Or its handler run on the test's own
// thread, for the tests that set that thread's clock.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "util/platform.hpp"

namespace testsupport {

// The answer of the command `name` given `args`.  A name no row takes
// fails the test and answers "Command {name} not found", as the bridge
// would.
dispatch::Outcome call_command(platform::App& app, std::string_view name, nlohmann::json args);

// The answer of the command's handler run on this thread, a task command's
// too, so that what the test set for this thread (its clock) holds for the
// call.  A name no row takes fails the test and answers as above.
dispatch::Outcome run_here(platform::App& app, std::string_view name, const nlohmann::json& args);

}  // namespace testsupport
