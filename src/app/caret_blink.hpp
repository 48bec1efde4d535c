// How long the page's text caret blinks, decided from the desktop's own
// settings: like a GTK text field, it blinks while the user types or clicks
// and stops (shown steady) once the desktop's blink timeout has passed
// without either.  A caret left blinking in a field makes the web process
// and the program draw a frame twice a second for as long as the window is
// open; the web view itself never stops it.
//
// Pure; the shell reads the settings and sets the blinking on and off.
#pragma once

#include <chrono>
#include <optional>

namespace caret_blink {

// GTK's own default for gtk-cursor-blink-timeout, in seconds.
inline constexpr int kDesktopDefaultTimeoutSeconds = 10;

// The time after the last key or click at which the shell stops the
// blinking, given the desktop's gtk-cursor-blink and
// gtk-cursor-blink-timeout (seconds; GTK's "never" is G_MAXINT); nullopt
// when the shell leaves the caret alone (the desktop does not blink it, or
// asks for no timeout).
std::optional<std::chrono::seconds> stop_after(bool desktop_blinks, int desktop_timeout_seconds);

}  // namespace caret_blink
