// The cloud account: linking this database to an account (login, storing
// the credentials, the first pass), unlinking, the re-push repair, the
// account state reported to the page, and the own connections the
// background cloud work runs on.
//
// Every function runs on the connection it is given; the command layer
// (commands/sync.cpp) opens one per job with open_db.  Blocking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "storage/db.hpp"
#include "sync/pass.hpp"

namespace cloud_sync {

struct CloudStatus {
    bool linked = false;
    std::optional<std::string> server_url;
    std::optional<std::string> user_email;
    int64_t last_pulled_revision = 0;
    int64_t last_pushed_revision = 0;
};
void to_json(nlohmann::ordered_json& j, const CloudStatus& s);

namespace account {

// A new connection to an existing database file: read-write, never
// created, busy timeout 5,000 ms, foreign keys on.
Result<db::Connection> open_db(const std::string& path);

// The account state; every read failure folds into its default.
CloudStatus cloud_status_inner(db::Connection& conn);

// Login and the repair first wait for a running sync pass (the pass lock),
// so no pass writes the old account's state after them.  Logout does not
// wait: the running pass writes nothing once its account is unlinked and
// stops at its next page.
//
// Logs in at server_url (trailing "/" removed), stores the account's
// credentials in one transaction (nothing is stored when the login or a
// write fails), then runs one pass on the same connection.
Result<SyncResult> link(db::Connection& conn, const std::string& server_url, const std::string& email,
                        const std::string& password, const PassHooks& hooks = {});

// Removes every SyncState row (the account and the local entries kept
// there), while a pass runs too.
Result<void> logout(db::Connection& conn);

// Empties the push watermark, so the next pass pushes every row again.
Result<void> repair_repush(db::Connection& conn);

}  // namespace account
}  // namespace cloud_sync
