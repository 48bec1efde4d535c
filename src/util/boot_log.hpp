// The start-up log "boot.log" in the data folder.
//
// A header block per launch, one line per start-up milestone, and every
// panic (an exception that escaped to a thread, task or command boundary,
// or std::terminate) for the rest of the process's life.  Append-only; the
// file is opened, appended and closed for each record, mode 0600.
//
// Any thread may write.  LOG_PATH has a small lock of its own, held only to
// read or replace the path; callers may hold the Database lock while they
// write, never the other way round.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace boot_log {

// Creates the data folder, stores the log path, appends the launch header
// and installs the terminate handler.  Never fails.
void init(const std::filesystem::path& data_dir);
// Appends "[unix:{s}] {message}\n".  A silent no-op before init.
void log(std::string_view message);
// Appends text as it stands; false when the file could not be written.
bool append_to_log(std::string_view text);
// Appends "PANIC at unix:{s}\n{what}\n".
void record_panic(std::string_view what);
// record_panic for an exception that escaped `where` (a task, a command):
// "{where}: {what()}", or "{where}: unknown exception" when it is not a
// std::exception (e null).
void record_escaped(std::string_view where, const std::exception* e);
// "unix:{seconds}" for now.
std::string time_text();
// Forget the stored path (tests).
void reset_for_tests();

}  // namespace boot_log
