// How the page's text caret blinks, decided from the desktop's settings.
//
// Like a GTK text field, the caret blinks while the user types or clicks
// and stands still, shown, once the desktop's blink timeout has passed
// without either.  A caret left blinking in a focused field makes the web
// process and the program draw a frame at every blink for as long as the
// window stays open; the web view itself never stops it.
//
// The web view reads only the desktop's blinking and blink time, so a still
// caret is a blink too long to end: the shell sets the blink time to
// kStillBlinkTimeMs.  Turning the blinking off would not do: the web view
// then asks for a new frame at every frame to keep its caret shown.
//
// Pure; the shell reads the settings, changes them and watches for input.
#pragma once

#include <chrono>
#include <climits>
#include <optional>

namespace caret_blink {

// GTK's own default for gtk-cursor-blink-timeout, in seconds.
inline constexpr int kDesktopDefaultTimeoutSeconds = 10;

// The blink time (ms, a whole on-and-off cycle) of a caret that stands
// still: GTK's largest, about 25 days, half of it shown.
inline constexpr int kStillBlinkTimeMs = INT_MAX;

struct Plan {
    // The caret stands still from the start (the desktop does not blink it).
    bool still_always = false;
    // Time without a key or click after which a blinking caret stands
    // still; nullopt while it blinks on (the desktop asks for no timeout).
    std::optional<std::chrono::seconds> still_after;
};

// The plan for the desktop's gtk-cursor-blink and gtk-cursor-blink-timeout
// (seconds; GTK's "never" is G_MAXINT).
Plan plan(bool desktop_blinks, int desktop_timeout_seconds);

}  // namespace caret_blink
