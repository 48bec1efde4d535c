// The five cloud account commands.  "cloud_status" reads the account state
// through the shared Database under its lock.  "cloud_login",
// "cloud_logout", "cloud_sync_now" and "cloud_sync_repair_repush" are task
// commands: each job runs on a worker thread with a database connection of
// its own and never holds the shared lock while requests are under way.
#pragma once

#include <string>

#include "sync/account.hpp"
#include "util/platform.hpp"
#include "util/result.hpp"

namespace commands::sync {

// What every sync pass of the program hands on: pulled contacts to
// keep-in-touch; to the page, through the app's event sink, what a
// background pass refused ("tandrel:sync-conflicts") and the kinds it
// changed ("tandrel:sync-changed").
cloud_sync::PassHooks pass_hooks(platform::App& app);

Result<cloud_sync::CloudStatus> cloud_status(db::Database& database);
// Logs in, stores the account, runs the first pass (logging its counts and
// conflicts, sending "tandrel:sync-conflicts" when there are any and
// "tandrel:sync-changed" when it changed rows), and returns the account
// state read afresh.
Result<cloud_sync::CloudStatus> cloud_login(platform::App& app, const std::string& server_url, const std::string& email,
                                            const std::string& password);
Result<void> cloud_logout();
Result<cloud_sync::SyncResult> cloud_sync_now(platform::App& app);
Result<void> cloud_sync_repair_repush();

}  // namespace commands::sync
