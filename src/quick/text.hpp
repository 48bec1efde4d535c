// Text helpers of the quick-entry parser: the bounded matching copy, the
// last characters of a text, and number reading
// (UTF-8 itself is util/utf8).  Internal to src/quick*.cpp.
//
// Threading: any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quick::text {

// Matching looks at no more than this many bytes of a text.
inline constexpr std::size_t kMatchLimitBytes = 4096;

// At most the first `limit` bytes of s, cut at a character boundary, made
// well formed: every byte that begins no well-formed character becomes
// U+FFFD, so the matching copy keeps one character per stray byte.
std::string bounded(std::string_view s, std::size_t limit = kMatchLimitBytes);
// The last `n` characters of s, or none when it has fewer.
std::optional<std::string_view> last_chars(std::string_view s, std::size_t n);

// s with its ASCII letters in lower case, as the word lists write them.
std::string ascii_lowered(std::string_view s);

// A group made of ASCII digits only, read as a number; none otherwise.
std::optional<int> ascii_number(std::string_view digits);
// ASCII digits, or a Chinese numeral up to 99 (一 … 九, 两, 十, 二十三,
// 零五); none for anything else.
std::optional<int> number(std::string_view text);

}  // namespace quick::text
