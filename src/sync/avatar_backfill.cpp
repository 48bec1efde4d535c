// The avatar step of the sync pass: fetching avatar files that are missing
// in the data folder.  The media store owns this file and fills in the
// body; until then the step has nothing to fetch into.
#include "sync/pull.hpp"

namespace cloud_sync {

void backfill_avatar_bytes(db::Connection& conn, const std::string& base, const std::string& token) {
    (void)conn;
    (void)base;
    (void)token;
}

}  // namespace cloud_sync
