/*
 * Helpers for the quick-entry parser: a length-bounded copy of a line with stray bytes repaired,
 * its trailing characters, ASCII lower-casing, and reading numbers written in ASCII digits or as
 * Chinese numerals up to 99.
 */
#include "quick/text.hpp"

#include "util/utf8.hpp"

namespace quick::text {

std::string bounded(std::string_view s, std::size_t limit) {
    return utf8::lossy(utf8::cut(s, limit), utf8::Repair::each_byte);
}

// Steps back one whole character at a time with decode_before, so the view never begins inside a
// character; n of 0 gives the empty view at the end.
std::optional<std::string_view> last_chars(std::string_view s, std::size_t n) {
    std::size_t pos = s.size();
    for (std::size_t k = 0; k < n; ++k) {
        if (pos == 0) return std::nullopt;
        pos -= utf8::decode_before(s, pos).len;
    }
    return s.substr(pos);
}

std::string ascii_lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<int> ascii_number(std::string_view digits) {
    // Nine digits at most keeps v within int: 999999999 is below 2147483647.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    int v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

namespace {
std::optional<int> chinese_digit(char32_t c) {
    switch (c) {
        case U'零':
        case U'〇':
            return 0;
        case U'一':
            return 1;
        case U'二':
        case U'两':
            return 2;
        case U'三':
            return 3;
        case U'四':
            return 4;
        case U'五':
            return 5;
        case U'六':
            return 6;
        case U'七':
            return 7;
        case U'八':
            return 8;
        case U'九':
            return 9;
        default:
            return std::nullopt;
    }
}
}  // namespace

std::optional<int> number(std::string_view text) {
    if (auto n = ascii_number(text)) return n;
    const std::u32string cs = utf8::code_points(text);
    // Nothing up to 99 takes more than three characters (二十三 is three).
    if (cs.empty() || cs.size() > 3) return std::nullopt;
    const auto ten = cs.find(U'十');
    if (ten == std::u32string::npos) {
        if (cs.size() == 1) return chinese_digit(cs[0]);
        // "零五": a minute written with its leading zero.
        if (cs.size() == 2 && chinese_digit(cs[0]) == 0) {
            auto unit = chinese_digit(cs[1]);
            if (unit && *unit > 0) return unit;
        }
        return std::nullopt;
    }
    // Rejects a second 十, a 十 after the second character, or more than one character after it. For
    // 二十三, ten is 1 and size minus ten is 2, so it passes: tens 2, units 3, giving 23. For 十五, ten
    // is 0, tens stays 1, units 5, giving 15.
    if (cs.find(U'十', ten + 1) != std::u32string::npos || ten > 1 || cs.size() - ten > 2) return std::nullopt;
    int tens = 1, units = 0;
    if (ten == 1) {
        auto d = chinese_digit(cs[0]);
        if (!d || *d < 2 || cs[0] == U'两') return std::nullopt;  // 二十, never 一十 or 两十
        tens = *d;
    }
    if (ten + 1 < cs.size()) {
        auto d = chinese_digit(cs[ten + 1]);
        // A units digit of zero or 两 is refused, so 二十零 and 二十两 give none while 二十 alone gives 20.
        if (!d || *d == 0 || cs[ten + 1] == U'两') return std::nullopt;
        units = *d;
    }
    return tens * 10 + units;
}

}  // namespace quick::text
