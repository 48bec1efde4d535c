/*
 * Checks that logtext::one_line turns line breaks, tabs, NUL, escape, DEL and other control bytes
 * into backslash escapes while leaving printable and multibyte text as it is.
 */
#include "util/log_text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(LogText, ControlCharactersAreEscapedSoAMessageStaysOneLine) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"plain reason", "plain reason"},
        {"stale\n[sync] forged line", "stale\\n[sync] forged line"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"esc\x1b[31mred\x7f", "esc\\x1b[31mred\\x7f"},
        {"中文 ünïcode", "中文 ünïcode"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(logtext::one_line(c.in), c.want) << c.want;
}

}  // namespace
