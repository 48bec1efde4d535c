// The pull step of a sync pass: asks the service for the changes recorded
// since the last pulled revision, 200 at a time, and applies each page in
// one transaction.  A change that cannot be applied for a reason of its
// own data is logged and skipped; one that the local data refuses by a
// constraint (a unique e-mail another live contact has, a missing parent)
// is skipped too and also recorded as a conflict (the conflict log,
// result.conflict_details and result.refused_pulls), so the user sees it,
// and so is one beyond the bounds of local input or nested too deep
// (refusal in sync/apply.hpp); a transient database failure (busy,
// locked, full, I/O, out of memory) rolls the page back and fails the
// pull, keeping the revision, so nothing is lost.
//
// Then the avatar step fetches avatar files missing in the data folder
// (backfill_avatar_bytes, sync/avatar_backfill.cpp).
//
// Runs on the pass's connection, under the pass lock.
#pragma once

#include "sync/config.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "storage/db.hpp"
#include "sync/pass.hpp"

namespace cloud_sync {

inline constexpr int64_t kPullPageRows = 200;

// Told, inside each pulled page's transaction once its rows and the
// contacts' times are written, which contacts the page touched (start-up
// sets it to plan their keep-in-touch reminders at once).  Its failure is
// logged and never holds the page.  Set before any pull; any thread.
using PulledContactsListener = std::function<Result<void>(db::Connection&, const std::string& contact_id)>;
void set_pulled_contacts_listener(PulledContactsListener listener);

// Adds to result.pulled.  With `account`, a page and its revision are kept
// only while that account is still the linked one (checked in the page's
// transaction); otherwise the page is rolled back and the pull fails.
Result<void> pull_all(db::Connection& conn, const std::string& base, const std::string& token, SyncResult& result,
                      const config::LinkedAccount* account = nullptr);

// The reason of a conflict recorded for a pulled change the local data
// refused: this prefix, then the database's text.
inline constexpr const char* kRefusedReasonPrefix = "pulled change refused: ";

// True when the failure is a constraint of the local data (unique, foreign
// key, not null, check) refusing the row.
bool is_constraint_refusal(db::Connection& conn, const Error& error);

// True when a database failure may pass by itself (busy, locked, disk
// full, I/O, out of memory), as opposed to a fault of the row's data.
bool is_transient_db_failure(db::Connection& conn, const Error& error);

// Fetches the files of avatar Media rows that are missing in the data
// folder.  Never fails the pass: every failure is logged.  Sync's own
// step, written in sync/avatar_backfill.cpp; the files land where the media
// store keeps avatars (storage/avatar_files.hpp).
// The whole step ends by the deadline (by default kAvatarStepLimit from
// its start): a service that stalls its downloads holds a pass that long
// at most, and the files left are fetched by a later pass.
inline constexpr std::chrono::seconds kAvatarStepLimit{30};
void backfill_avatar_bytes(db::Connection& conn, const std::string& base, const std::string& token,
                           std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace cloud_sync
