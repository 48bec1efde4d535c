// The backup file of the settings page: the page builds the text, the
// desktop asks where to put it (a save dialog) and it is written privately
// and atomically, so a cancelled or failed export never leaves a partial
// file.
//
// Threading: blocks until the user answers the dialog, so never on the GUI
// thread; takes no lock of the program.
#pragma once

#include <optional>
#include <string>

#include "util/platform.hpp"
#include "util/result.hpp"

namespace business::backup {

// The path written; nullopt when the user cancelled the dialog;
// "dialog cancelled: channel closed" without a dialog provider, the
// dialog's failure text, or "写入失败: {reason}".
Result<std::optional<std::string>> save_backup_file(platform::FileDialogs* dialogs, const std::string& default_name,
                                                    const std::string& content);

}  // namespace business::backup
