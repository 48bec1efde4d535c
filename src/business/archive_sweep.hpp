// The archive sweep: moves finished work out of the everyday lists by
// setting archived_at (and updated_at) on actions done more than a day ago,
// events that ended (or, without an end, started) more than a day ago, and
// projects at a closing stage of their template not changed for seven days.
// Every user's rows, soft-deleted ones included.  Times are compared as
// instants.  Runs once at start-up and on demand ("archive_sweep").
//
// Threading: the caller holds the Database lock.  Each statement commits
// on its own: rows archived before a failure stay archived.
#pragma once

#include <cstdint>

#include "storage/db.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace business::archive_sweep {

// The number of rows archived.
Result<uint64_t> sweep_archives(db::Connection& conn, timeutil::TimePoint now);

}  // namespace business::archive_sweep
