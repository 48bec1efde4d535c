#include "util/time.hpp"

#include <gtest/gtest.h>

namespace {

// The text always reads back as the same instant: an offset RFC 3339
// cannot write is not cut into an unreadable text but written in UTC.
TEST(TimeFormat, Rfc3339WritesTheOffsetOrUtcAndReadsBack) {
    const auto instant = *timeutil::parse_rfc3339("2026-12-14T08:30:00.250Z");
    struct Case {
        int offset;
        const char* text;
    } cases[] = {
        {0, "2026-12-14T08:30:00.250Z"},         {480, "2026-12-14T16:30:00.250+08:00"},
        {-330, "2026-12-14T03:00:00.250-05:30"}, {23 * 60 + 59, "2026-12-15T08:29:00.250+23:59"},
        {24 * 60, "2026-12-14T08:30:00.250Z"},   {-600000, "2026-12-14T08:30:00.250Z"},
        {35791394, "2026-12-14T08:30:00.250Z"},
    };
    for (const auto& c : cases) {
        const std::string text = timeutil::format_rfc3339(instant, c.offset);
        EXPECT_EQ(text, c.text) << c.offset;
        EXPECT_EQ(timeutil::parse_rfc3339(text), instant) << text;
    }
}

}  // namespace
