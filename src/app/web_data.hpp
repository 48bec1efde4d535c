// Where the web view keeps its own data (the page's local storage, its
// caches): two folders inside the private data folder, so nothing the page
// stores lies outside it or is readable by others.
//
// prepare() runs once on the main thread before the web context is made.
#pragma once

#include <filesystem>

namespace app::web_data {

struct Folders {
    std::filesystem::path data;   // the web view's base data folder
    std::filesystem::path cache;  // its base cache folder
};

// The two folders inside `data_dir` ("webkit" and "webkit-cache"), made
// 0700.  The page storage an earlier version left in the default place
// ("tandrel" in the application-support folder, world-readable) is moved
// in when the new folder does not exist yet, so the page keeps what it
// stored.  Everything under both folders is then made private: folders
// 0700, files 0600.  Failures are logged; the folders are returned anyway.
Folders prepare(const std::filesystem::path& data_dir);

}  // namespace app::web_data
