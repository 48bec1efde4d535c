// The push step of a sync pass: reads the local user's rows of the
// fourteen kinds, sends them in requests of at most 500 rows of one kind,
// records the conflicts the service reports, and moves the push watermark
// ("last_pushed_at") when the whole push went through complete and
// without a conflict.
//
// Runs on the pass's connection, under the pass lock.
#pragma once

#include "sync/config.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include "storage/db.hpp"
#include "sync/pass.hpp"

namespace cloud_sync {

inline constexpr size_t kPushChunkRows = 500;

// Adds to result.pushed, conflicts and conflict_details; returns the
// server revision of the last push request, or 0 when none was sent.
// `now_text` is the time the push began: the stored watermark never moves
// past it.  With `account`, the watermark moves only while that account is
// still the linked one (checked in the transaction of the write).
Result<int64_t> push_all(db::Connection& conn, const std::string& base, const std::string& token,
                         const std::string& account_user_id, const std::string& device_id, SyncResult& result,
                         const std::string& now_text, const config::LinkedAccount* account = nullptr);

}  // namespace cloud_sync
