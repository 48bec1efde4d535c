// The five cloud account commands.  "cloud_status" reads the account state
// through the shared Database under its lock.  "cloud_login",
// "cloud_logout", "cloud_sync_now" and "cloud_sync_repair_repush" are task
// commands: each job runs on a worker thread with a database connection of
// its own and never holds the shared lock while requests are under way.
#pragma once

#include "sync/account.hpp"
#include "util/platform.hpp"

namespace commands::sync {

// What every sync pass of the program hands on: pulled contacts to
// keep-in-touch; to the page, through the app's event sink, what a
// background pass refused ("tandrel:sync-conflicts") and the kinds it
// changed ("tandrel:sync-changed").
cloud_sync::PassHooks pass_hooks(platform::App& app);

}  // namespace commands::sync
