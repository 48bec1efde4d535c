// Desktop notifications through libnotify: the core's notifier.  Each
// carries the program's icon and its desktop entry, so the desktop shows and
// groups them as the program's; a notice about an item offers its default
// action (a click) where the notification server supports actions, which
// hands the item's page address to `on_open`.
//
// The user's own text (a nickname, an event's title) is escaped for
// servers that read markup in the body.
//
// Threading: the notifier may be called from any thread; it shows on the
// GTK main thread.  show_here() runs on the thread whose main context
// delivers the clicks (the main thread in the program, the test's own in
// tests).
#pragma once

#include <functional>
#include <string>

#include "util/platform.hpp"

namespace shell::notifier {

struct Identity {
    std::string app_name;       // notify_init's name
    std::string icon;           // an icon name of the theme, or an absolute file path
    std::string desktop_entry;  // the desktop entry's id, without ".desktop"
};

using OpenItem = std::function<void(const std::string& page_path)>;

// Shows the notice now, on the calling thread: "" when shown, else the
// notification facility's failure text.
std::string show_here(const Identity& identity, const platform::Notice& notice, const OpenItem& on_open);

// The core's notifier over show_here(), hopping to the main thread.
class DesktopNotifier : public platform::Notifier {
public:
    DesktopNotifier(Identity identity, OpenItem on_open);
    void notify(const std::string& title, const std::string& body) override;
    Result<void> show(const std::string& title, const std::string& body) override;
    void notify_about(const platform::Notice& notice) override;

private:
    Result<void> show_on_main(const platform::Notice& notice, bool wait);
    Identity identity_;
    OpenItem on_open_;
};

}  // namespace shell::notifier
