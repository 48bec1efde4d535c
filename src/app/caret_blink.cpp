#include "app/caret_blink.hpp"

namespace caret_blink {

namespace {
// Longer than a day reads as "never" (GTK writes G_MAXINT for it).
constexpr int kNeverSeconds = 24 * 60 * 60;
}  // namespace

Plan plan(bool desktop_blinks, int desktop_timeout_seconds) {
    if (!desktop_blinks) return {.still_always = true, .still_after = std::nullopt};
    if (desktop_timeout_seconds <= 0 || desktop_timeout_seconds > kNeverSeconds) return {};
    return {.still_always = false, .still_after = std::chrono::seconds(desktop_timeout_seconds)};
}

}  // namespace caret_blink
