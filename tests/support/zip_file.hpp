// ZIP archives built in a test from (name, bytes) entries, for the Office
// package readers' tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// The bytes of a ZIP archive holding the entries in order (a repeated name
// keeps the last bytes).  Fails the running test when libzip cannot write it.
std::string zip_file(const ZipEntries& entries);

}  // namespace testsupport
