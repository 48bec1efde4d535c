// File dialogs that answer by themselves, for the end-to-end test.
//
// Only a program started with "--automation" wraps its real dialogs in
// these.  Each open or save call reads, in this order:
//   TANDREL_AUTOMATION_DIALOG_FILE  names a file whose content (one
//       trailing newline dropped) is the answer; an empty file means
//       "cancelled"; a missing file falls through to the next rule.  The
//       file is read on every call, so a test can change the answer
//       between two dialogs while the program runs.
//   TANDREL_AUTOMATION_DIALOG_PATH  the answer itself; empty means
//       "cancelled".
// With neither set (or the file missing and the path unset) the real
// dialog shows.  Thread-safe: no state of its own beyond the wrapped
// provider.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "util/platform.hpp"

namespace automation_dialogs {

// What the automation settings answer: nothing when the real dialog
// should show, otherwise the path (an empty optional = cancelled).
// `getenv` and `read_file` are parameters so tests can feed them.
std::optional<std::optional<std::string>> scripted_answer(
    const std::function<const char*(const char*)>& getenv,
    const std::function<std::optional<std::string>(const std::string&)>& read_file);

// The same from the process environment and the file system.
std::optional<std::optional<std::string>> scripted_answer();

// Wraps `real`: each call answers the scripted answer when there is one.
std::shared_ptr<platform::FileDialogs> wrap(std::shared_ptr<platform::FileDialogs> real);

}  // namespace automation_dialogs
