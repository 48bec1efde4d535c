// The push step of a sync pass: reads the local user's rows of the
// fourteen kinds written since the service last held them (named by
// storage/sync_marks.hpp, whatever their change times), sends those whose
// content the service does not hold in requests of at most 500 rows of one
// kind, records the conflicts the service reports, and notes the newest
// change time it sent ("last_pushed_at", which decides nothing).
//
// Runs on the pass's connection, under the pass lock.
#pragma once

#include "sync/config.hpp"

#include <cstddef>
#include <cstdint>
#include <set>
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
//
// `ahead`: the pull stopped before the service's last change (at a bound
// of the pass), so a copy of any row may still wait there, unmerged with
// this device's.  What cannot meet such a copy goes out now: the rows the
// service holds no copy of (made here), deletions (a deletion stands), and
// the kinds that settle by their own change times (links, settings).  An
// edit of a record or tag the service holds waits, still named, for a push
// after a pull that took in every change.
Result<int64_t> push_all(db::Connection& conn, const std::string& base, const std::string& token,
                         const std::string& account_user_id, const std::string& device_id, SyncResult& result,
                         const std::string& now_text, const config::LinkedAccount* account = nullptr,
                         bool ahead = false);

// One row going out: its key, digest and content as the service will hold
// it, and the seq it was named under for the push.
struct Outgoing {
    std::string key, digest, base;
    int64_t seq = 0;
};

// The rows of one kind due to go out, prepared for the account, each
// described by the id it travels under.
struct KindPush {
    const translate::KindInfo* info = nullptr;
    api::EntityPush entity;
    std::unordered_map<std::string, Outgoing> outgoing;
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
    // The kinds of the rows dated again here (their change time moved to
    // just after the copy they were made from): the open pages hear of them.
    std::set<std::string> redated;
};

// Reads every kind's rows named for the push, leaving out avatar Media rows
// and the rows the service holds as they are (whose names it takes off, as
// those of rows gone meanwhile).  Read failures are logged and leave the
// plan incomplete.  `watermark` starts the newest mark.
PushPlan gather_push(db::Connection& conn, const std::string& watermark, const std::string& account_user_id,
                     bool ahead = false);

}  // namespace cloud_sync
