// "archive_sweep" and the start-up archive sweep with its report lines.
//
// Threading: takes the Database lock for the sweep.
#pragma once

#include "storage/db.hpp"
#include "util/result.hpp"

namespace commands::archive {

// The command: sweeps every user's rows now; the number archived.
Result<uint64_t> archive_sweep(db::Database& database);
// Start-up: sweeps under the lock and reports to boot.log (and to standard
// error when rows were archived or the sweep failed).
void startup_sweep(db::Database& database);

}  // namespace commands::archive
