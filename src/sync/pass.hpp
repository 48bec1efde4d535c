// One sync pass: make sure of a working access token (refreshing it once
// when the probe fails), push the local user's rows, pull the service's
// changes page by page, fetch missing avatar files, store the push
// revision, and report what happened.
//
// A pass runs on the connection its caller gives it (the periodic thread's
// own, or a background cloud command's).  Passes never overlap, across
// threads and processes alike: a pass holds an exclusive flock on the file
// "sync.lock" beside the database file.  sync_once waits for it;
// the periodic thread takes it with try_take and skips a cycle when another
// pass holds it.  Blocking: every request waits for its answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/db.hpp"
#include "sync/api.hpp"
#include "sync/config.hpp"

namespace cloud_sync {

struct SyncResult {
    uint64_t pushed = 0;     // row ids the service accepted
    uint64_t pulled = 0;     // pulled changes applied
    uint64_t conflicts = 0;  // conflicts the service reported, and pulled rows refused locally
    uint64_t refused = 0;    // pulled rows refused locally
    // The first conflicts of the pass (at most kConflictsListed), texts cut.
    std::vector<api::Conflict> conflict_details;
    // The first pulled changes the local data refused (also in
    // conflict_details): announced to the page after every pass, not only
    // the first of a login.
    std::vector<api::Conflict> refused_pulls;
    // The kinds (wire names) of the pulled changes the pass applied and
    // kept (held rows applied included): the page reads again what shows
    // rows of these kinds.
    std::set<std::string> changed_kinds;
    // Whether the pull took in every change the service holds (its last
    // page said there were no more): only then does the pass push this
    // device's edits of records the service holds, so that they go out
    // merged with every copy the others sent (push_all's `ahead`).
    bool pulled_to_end = false;
};
// What a pass hands to the rest of the program, given by whoever runs it
// (the start-up for the periodic thread, the cloud commands): the sync
// module knows neither keep-in-touch nor the page.
struct PassHooks {
    // Told, inside each pulled transaction once its rows and the contacts'
    // times are written, of each contact it touched (keep-in-touch plans
    // their reminders at once).  Its failure is logged and never holds the
    // page.
    std::function<Result<void>(db::Connection&, const std::string& contact_id)> pulled_contact;
    // Told, by run_pass and by no one else, at the end of every pass that
    // changed rows or met pulled changes the local data refused
    // (SyncResult::changed_kinds and refused_pulls), whoever runs it and
    // whether it ended well or failed after its pull kept pages, so the page
    // can show both.
    std::function<void(const SyncResult&)> passed;
};

// {"pushed":…,"pulled":…,"conflicts":…,"conflict_details":[…]}
void to_json(nlohmann::ordered_json& j, const SyncResult& r);

// The exclusive lock that keeps passes apart.
class PassLock {
public:
    // Waits for the lock.  Fails only when the lock file cannot be opened.
    static Result<PassLock> take(db::Connection& conn);
    // Takes the lock when free; nullopt when another pass holds it.
    static Result<std::optional<PassLock>> try_take(db::Connection& conn);

    PassLock(PassLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    PassLock& operator=(PassLock&&) = delete;
    PassLock(const PassLock&) = delete;
    ~PassLock();

private:
    explicit PassLock(int fd) : fd_(fd) {}
    int fd_ = -1;  // -1 for a database without a file (nothing to share)
};

// The token step: the stored access token when the manifest probe accepts
// it, else a refreshed one (stored together with a rotated refresh token,
// in one transaction).  Errors: "no server_url configured", "no
// access_token", "no refresh_token", the refresh's error, a database error.
Result<std::string> get_token(db::Connection& conn);
// The same for the account a pass started with: the refreshed tokens are
// stored only while it is still the linked one.
Result<std::string> get_token(db::Connection& conn, const config::LinkedAccount& account);

// One pass on the connection, waiting for the pass lock (the on-demand
// command's entry).
Result<SyncResult> sync_once(db::Connection& conn, const PassHooks& hooks = {});
// One pass when the caller already holds the pass lock.  After the pull it
// brings the text index up to date with the pulled rows.
Result<SyncResult> run_pass(db::Connection& conn, const PassLock& held, const PassHooks& hooks = {});

}  // namespace cloud_sync
