// Start-up schema migrations: brings dev.db up to the current schema at
// every start.  Runs on the main connection before it is shared, so no
// lock is taken.  Each step inspects the live schema and acts only when its
// condition holds; there is no schema version number.
#pragma once

#include "db.hpp"

namespace migration {

Result<void> run(db::Connection& conn);

}  // namespace migration
