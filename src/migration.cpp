/*
 * Runs no migration steps: ignores the connection and returns success.
 */
#include "migration.hpp"

namespace migration {

Result<void> run(db::Connection& conn) {
    (void)conn;
    return success();
}

}  // namespace migration
