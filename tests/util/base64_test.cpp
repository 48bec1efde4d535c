/*
 * Checks that encode and decode round-trip empty, short, binary and UTF-8 strings, and that decode
 * rejects bad padding, lengths and symbols with exact error texts.
 */
#include "util/base64.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Base64, RoundTripAndStrictDecoding) {
    for (std::string s : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                          std::string("\0\xff\x10z", 4), std::string("名片")})
        EXPECT_EQ(*base64::decode(base64::encode(s)), s);
    // Four bytes leave one byte over after a group of three, giving two characters plus two =
    // signs.
    EXPECT_EQ(base64::encode("foob"), "Zm9vYg==");

    struct Case {
        const char* in;
        const char* error;
    } cases[] = {
        {"Zm9vYg", "Invalid padding"},
        {"Zm9vYg=", "Invalid padding"},
        {"Zm9v====", "Invalid padding"},
        {"Zm9vY", "Invalid input length: 5"},
        {" Zm9v", "Invalid symbol 32, offset 0."},
        {"Zm9v\nYg==", "Invalid symbol 10, offset 4."},
        {"Zm=vYg==", "Invalid symbol 61, offset 2."},
        {"Zm9vYh==", "Invalid last symbol 104, offset 5."},
        {"Zm-v", "Invalid symbol 45, offset 2."},
    };
    // The expected texts give the bad byte as a decimal number together with its offset.
    for (const auto& c : cases) {
        auto r = base64::decode(c.in);
        ASSERT_FALSE(r.ok()) << c.in;
        EXPECT_EQ(r.error().to_text(), c.error) << c.in;
    }
}

}  // namespace
