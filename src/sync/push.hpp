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
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/db.hpp"
#include "sync/api.hpp"
#include "sync/pass.hpp"
#include "sync/translate.hpp"

namespace cloud_sync {

inline constexpr size_t kPushChunkRows = 500;

// Adds to result.pushed, conflicts and conflict_details; returns the
// server revision of the last push request, or 0 when none was sent.
// `now_text` is the time the push began: the stored watermark never moves
// past it.  With `account`, the watermark moves only while that account is
// still the linked one (checked in the transaction of the write).
//
// In three steps: gather_push reads what is due, each kind's rows go out in
// requests of kPushChunkRows (what the service accepted noted as held
// there), and the watermark moves when nothing was left unread or refused.
Result<int64_t> push_all(db::Connection& conn, const std::string& base, const std::string& token,
                         const std::string& account_user_id, const std::string& device_id, SyncResult& result,
                         const std::string& now_text, const config::LinkedAccount* account = nullptr);

// The rows of one kind due to go out, prepared for the account, and the
// key and digest of each by the id it travels under.
struct KindPush {
    const translate::KindInfo* info = nullptr;
    api::EntityPush entity;
    std::unordered_map<std::string, std::pair<std::string, std::string>> outgoing;
};

// What is due to go out, as push_all's first step reads it.
struct PushPlan {
    // The kinds with rows to send, in kind order.
    std::vector<KindPush> kinds;
    // The largest change time among the rows read (sent, held or avatar
    // rows alike), starting from the watermark.
    std::string newest;
    // False when some kind's rows could not all be read: the watermark must
    // then stay, or the unread rows would never be sent.
    bool complete = true;
    // Whether a changed row was left out because the service holds it.
    bool held_rows = false;
};

// Reads every kind's rows changed since `watermark` (every row of the kinds
// that send all), leaving out avatar Media rows and the rows the service
// holds as they are.  Read failures are logged and leave the plan
// incomplete; nothing is written.
PushPlan gather_push(db::Connection& conn, const std::string& watermark, const std::string& account_user_id);

}  // namespace cloud_sync
