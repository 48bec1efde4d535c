/*
 * Checks caret_blink::plan, which turns the desktop's blink flag and blink timeout in seconds into
 * either a caret that never blinks or a delay after which blinking stops.
 */
#include "app/caret_blink.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Only a positive timeout below INT_MAX gives a still_after delay; INT_MAX, zero and negative give
// none. When the desktop does not blink, still_always is set whatever the timeout.
TEST(CaretBlink, StandsStillAfterTheDesktopsTimeoutAndAlwaysWhenTheDesktopDoesNotBlink) {
    struct Case {
        bool blinks;
        int timeout;
        bool still_always;
        std::optional<int> still_after;
    };
    const Case cases[] = {
        {true, caret_blink::kDesktopDefaultTimeoutSeconds, false, 10},
        {true, 3, false, 3},
        {true, 24 * 60 * 60, false, 24 * 60 * 60},
        {true, INT_MAX, false, std::nullopt},  // GTK's "never"
        {true, 0, false, std::nullopt},
        {true, -1, false, std::nullopt},
        {false, 10, true, std::nullopt},  // shown steady, never drawn over and over
        {false, INT_MAX, true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = caret_blink::plan(c.blinks, c.timeout);
        EXPECT_EQ(got.still_always, c.still_always) << c.blinks << " " << c.timeout;
        ASSERT_EQ(got.still_after.has_value(), c.still_after.has_value()) << c.blinks << " " << c.timeout;
        if (got.still_after) {
            EXPECT_EQ(got.still_after->count(), *c.still_after) << c.timeout;
        }
    }
}

}  // namespace
