// One command run on an App as the page runs it, and its answer waited
// for: an ordinary command answers inside the call, a task command from
// the worker pool when it ends.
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

}  // namespace testsupport
