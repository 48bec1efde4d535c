#include "app/caret_blink.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(CaretBlink, StopsAfterTheDesktopsTimeoutOnlyWhenTheDesktopBlinks) {
    struct Case {
        bool blinks;
        int timeout;
        std::optional<int> stop_after;
    };
    const Case cases[] = {
        {true, caret_blink::kDesktopDefaultTimeoutSeconds, 10},
        {true, 3, 3},
        {true, 24 * 60 * 60, 24 * 60 * 60},
        {true, INT_MAX, std::nullopt},  // GTK's "never"
        {true, 0, std::nullopt},
        {true, -1, std::nullopt},
        {false, 10, std::nullopt},  // a steady caret stays steady
    };
    for (const auto& c : cases) {
        auto got = caret_blink::stop_after(c.blinks, c.timeout);
        ASSERT_EQ(got.has_value(), c.stop_after.has_value()) << c.blinks << " " << c.timeout;
        if (got) {
            EXPECT_EQ(got->count(), *c.stop_after) << c.timeout;
        }
    }
}

}  // namespace
