// The pull step of a sync pass: asks the service for the changes recorded
// since the last pulled revision, 200 at a time, and applies each page in
// transactions of at most kApplyRows rows, yielding the write lock between
// them so a local save never waits long; the revision moves only in the
// transaction that ends the page, so a page cut short is asked for again
// (its rows written twice, which changes nothing).
//
// Order does not matter: a change whose parent has not come yet is held
// and applied once the parent is written (sync/pending.hpp).  A change
// that cannot be applied for a reason of its own data is logged and
// skipped; one that the local data refuses by a constraint (a unique
// e-mail another live contact has), one whose values are not of the kind
// the command inputs read, beyond their bounds or nested too deep
// (refusal in sync/apply.hpp), and one whose parent never came are
// recorded as conflicts (the conflict log, result.conflict_details and
// result.refused_pulls), so the user sees them; a transient database
// failure (busy, locked, full, I/O, out of memory) undoes the transaction
// and fails the pull, keeping the revision, so nothing is lost.
//
// Then the avatar step fetches avatar files missing in the data folder
// (backfill_avatar_bytes, sync/avatar_backfill.cpp).
//
// Runs on the pass's connection, under the pass lock.
#pragma once

#include "sync/config.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/db.hpp"
#include "sync/api.hpp"
#include "sync/pass.hpp"

namespace cloud_sync {

inline constexpr int64_t kPullPageRows = 200;
// The most pulled rows written in one transaction.
inline constexpr size_t kApplyRows = 250;

// How much one pass pulls at most: pages, rows (as the service sent them)
// and time (checked before each next page is asked for).  A pull that
// reaches one ends there, its pages kept, and the next pass goes on from
// the revision it stored.
struct PullBounds {
    int pages = 50;
    uint64_t rows = 10000;
    std::chrono::milliseconds time{30000};
    // Rows pulled by passes that each ended at a bound, one after the
    // other, before the service ended its changes: past this the pull
    // stops, and every pass fails with kEndlessPullText until the account
    // is linked again (a service that never ends would fill the disk).
    uint64_t unended_rows = 500000;
    // How much the pulled pages may grow the data file within one period,
    // counted across passes, those the service ended included (a service
    // that ends every pass just under the bounds above, with fresh rows
    // each time, would otherwise fill the disk): past it the pull stops,
    // and every pass fails with kGrowthText until the account is linked
    // again.  A first pull brings a whole account (the benchmarks' people
    // set, 20,000 contacts and 200,000 interactions, makes a 264 MB data
    // file); a day's growth of 2 GiB lies far above that and far below a
    // disk.
    uint64_t growth_bytes = uint64_t{2} << 30;
    std::chrono::hours growth_period{24};
};
inline constexpr const char* kEndlessPullText =
    "云端不断发送新的更改，拉取始终无法结束，已停止同步以免数据文件无限增长。请检查云端服务，然后断开连接并重新登录。";
inline constexpr const char* kGrowthText =
    "云端一天之内发来的更改已使数据文件增长超过 2 GB，已停止同步以免占满磁盘。请检查云端服务，然后断开连接并重新登录。";
// The SyncState key of the pulls' growth: "{start of the period} {bytes}".
inline constexpr const char* kPullGrowthKey = "pull_growth";

// Adds to result.pulled and result.changed_kinds.  With `account`, a page
// and its revision are kept only while that account is still the linked
// one (checked in each of the page's transactions); otherwise the
// transaction is rolled back and the pull fails.
//
// A loop of three steps: fetch the page after the stored revision (the
// next one is asked for while this one is written), apply it (apply_page,
// which stores its revision in the transaction that ends it), and move on
// from its revision, until a page says it is the last, its revision
// does not advance, or a bound is reached.  With `account`, the pull also
// stops, failing, before it asks for a page once that account is no
// longer linked (a logout does not wait for the pass).
Result<void> pull_all(db::Connection& conn, const std::string& base, const std::string& token, SyncResult& result,
                      const PassHooks& hooks = {}, const config::LinkedAccount* account = nullptr,
                      const PullBounds& bounds = {});

// Applies one page of pulled changes as pull_all does (without asking for
// anything), storing `latest_revision` once it is whole.  `last` says the
// page ends the pull: held changes are then looked at once more, and those
// that waited long enough are given up.
Result<void> apply_page(db::Connection& conn, const std::vector<api::ChangeRow>& rows, int64_t latest_revision,
                        bool last, SyncResult& result, const PassHooks& hooks = {},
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
