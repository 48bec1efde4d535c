/*
 * Puts the web view's storage and cache inside the data folder and makes their contents private.
 * prepare() first moves page storage from the application-support folder into "webkit" when
 * "webkit" does not exist yet. It then creates both folders and walks each one, setting
 * directories to 0700 and regular files to 0600. Every failure is only logged.
 */
#include "app/web_data.hpp"

#include <sys/stat.h>

#include <system_error>

#include "storage/data_dir.hpp"
#include "util/app_identity.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/log_text.hpp"

namespace app::web_data {

namespace {

namespace fs = std::filesystem;

void make_private(const fs::path& p, bool folder) {
    // A failed chmod is logged with the path kept on one line; nothing is returned to the caller.
    if (::chmod(p.c_str(), folder ? 0700 : 0600) != 0)
        applog::line("shell", std::string("chmod ") + logtext::one_line(p.string()) + " failed");
}

// Folders 0700 and files 0600 under `root`, symlinks left alone (never
// followed out of the folder).
void make_tree_private(const fs::path& root) {
    std::error_code ec;
    // symlink_status makes a root that is itself a link count as not a directory, so it is skipped
    // whole; a missing root is skipped the same way.
    if (!fs::is_directory(fs::symlink_status(root, ec))) return;
    make_private(root, true);
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // Read without following links, so a link is neither changed (chmod would follow it) nor
        // counted as a folder.
        auto st = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_directory(st))
            make_private(it->path(), true);
        else if (fs::is_regular_file(st))
            make_private(it->path(), false);
    }
    // The walk stops at the first error; entries already changed stay changed.
    if (ec) applog::line("shell", std::string("web data folder walk: ") + ec.message());
}

}  // namespace

Folders prepare(const fs::path& data_dir) {
    Folders out{data_dir / "webkit", data_dir / "webkit-cache"};
    std::error_code ec;
    const fs::path earlier = db::app_support_dir() / std::string(app_config::kProgramName);
    // The move happens only when nothing, not even a dangling link, sits at the new place and the
    // earlier path is a real directory.
    if (!fs::exists(fs::symlink_status(out.data, ec)) && fs::is_directory(fs::symlink_status(earlier, ec))) {
        // If the rename fails, the failure is logged and the new folder is then made empty.
        fs::rename(earlier, out.data, ec);
        if (ec)
            applog::line("shell", std::string("moving the page storage into the data folder failed: ") + ec.message());
        else
            applog::line("shell", "page storage moved into the data folder");
    }
    files::create_private_dir(out.data);
    files::create_private_dir(out.cache);
    make_tree_private(out.data);
    make_tree_private(out.cache);
    return out;
}

}  // namespace app::web_data
