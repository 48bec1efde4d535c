#include "app/caret_blink.hpp"

namespace caret_blink {

namespace {
// Longer than a day reads as "never" (GTK writes G_MAXINT for it).
constexpr int kNeverSeconds = 24 * 60 * 60;
}  // namespace

std::optional<std::chrono::seconds> stop_after(bool desktop_blinks, int desktop_timeout_seconds) {
    if (!desktop_blinks || desktop_timeout_seconds <= 0 || desktop_timeout_seconds > kNeverSeconds) return std::nullopt;
    return std::chrono::seconds(desktop_timeout_seconds);
}

}  // namespace caret_blink
