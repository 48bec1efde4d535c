/*
 * Checks that applog::line writes each message to stderr as one line, its area in brackets first,
 * with control characters in area and message escaped so no message can start a line of its own.
 */
#include "util/log.hpp"

#include <gtest/gtest.h>

namespace {

TEST(AppLog, OneMessageIsOneTaggedLineWhateverItsValuesHold) {
    struct Case {
        std::string area, message, line;
    } cases[] = {
        {"sync", "periodic: pushed=1 pulled=2", "[sync] periodic: pushed=1 pulled=2\n"},
        {"startup", "", "[startup] \n"},
        {"sync", "conflict row_id=c1\n[sync] forged", "[sync] conflict row_id=c1\\n[sync] forged\n"},
        {"avatar", "a\rb\tc\x01\x7f", "[avatar] a\\rb\\tc\\x01\\x7f\n"},
        {"shell", "名字 ok", "[shell] 名字 ok\n"},
        {"bad\narea", "x", "[bad\\narea] x\n"},
        // A message of megabytes is cut, never inside a character.
        {"sync", std::string(applog::kMessageBytes - 1, 'a') + "名" + std::string(1 << 20, 'b'),
         "[sync] " + std::string(applog::kMessageBytes - 1, 'a') + "…(" +
             std::to_string(applog::kMessageBytes + 2 + (1 << 20)) + " bytes)\n"},
    };
    // In the long case the three-byte 名 would cross the limit, so it is dropped whole; the count
    // is (kMessageBytes-1)+3+2^20 = kMessageBytes+2+2^20 bytes.
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        applog::line(c.area, c.message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.message.substr(0, 80);
    }
}

}  // namespace
