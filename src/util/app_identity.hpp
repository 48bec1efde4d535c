// Who the program is: its identifier (the application id, the data-folder
// name), its version and its program name.  The version is the build's
// project version (TANDREL_VERSION, from the root CMakeLists.txt), the one
// place it is written.
//
// Threading: constants; any thread.
#pragma once

#include <string_view>

#ifndef TANDREL_VERSION
#error "TANDREL_VERSION comes from the build (the project version of CMakeLists.txt)"
#endif

namespace app_config {

inline constexpr std::string_view kIdentifier = "com.tandrel.desktop";
inline constexpr std::string_view kVersion = TANDREL_VERSION;
inline constexpr std::string_view kProgramName = "tandrel";

}  // namespace app_config
