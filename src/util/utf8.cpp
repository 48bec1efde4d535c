/*
 * Reads and writes UTF-8 against Unicode's well-formed table, with decode at the centre. is_valid,
 * lossy, code_points, count, cut and trim, the last through decode_before, all step by the len
 * that decode returns. That len is never below 1, so each of their loops ends. Repair changes only
 * how many bytes an ill-formed sequence's U+FFFD covers, never which bytes count as well formed.
 */
#include "util/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace utf8 {

namespace {

// Reading the byte as unsigned makes comparisons against values like 0x80 hold where char is
// signed.
inline unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

Char decode(std::string_view s, std::size_t i, Repair repair) {
    const unsigned char c = byte_at(s, i);
    if (c < 0x80) return Char{c, 1, true};
    std::size_t len;
    char32_t value;
    // The second byte's range narrows after E0, ED, F0 and F4: that keeps
    // out overlong forms, surrogates and values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // Starting two-byte leads at C2 keeps out the overlong forms that C0 and C1 would begin.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        value = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        value = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        // The default Char is U+FFFD covering one byte, not valid.
        return Char{};  // a stray continuation byte, C0, C1 or F5-FF
    }
    for (std::size_t k = 1; k < len; ++k) {
        const bool in_range =
            i + k < s.size() && byte_at(s, i + k) >= (k == 1 ? lo : 0x80) && byte_at(s, i + k) <= (k == 1 ? hi : 0xBF);
        // With maximal_part, the U+FFFD covers the k bytes that did fit, so the next read starts
        // at the offending byte. E4 B8 78 gives one U+FFFD for E4 B8 and then "x". With each_byte,
        // only the lead byte is covered.
        if (!in_range) return Char{kReplacement, repair == Repair::maximal_part ? k : 1, false};
        value = (value << 6) | (byte_at(s, i + k) & 0x3F);
    }
    return Char{value, len, true};
}

Char decode_before(std::string_view s, std::size_t end) {
    // A character is at most four bytes: its lead byte lies at most three
    // continuation bytes back.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_continuation(byte_at(s, start))) --start;
    // Tries each start moving forward and takes the first one whose well-formed character ends
    // exactly at end. For "a\xE4\xB8" with end 3, start 1 is a truncated character and start 2 is
    // a stray byte, so the answer is U+FFFD covering the last byte.
    for (;; ++start) {
        const Char c = decode(s, start);
        if (c.valid && start + c.len == end) return c;
        if (start + 1 == end) return Char{};
    }
}

void append(std::string& out, char32_t cp) {
    // Surrogates and values above U+10FFFF have no well-formed encoding, so they become U+FFFD.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_valid(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // ASCII runs dominate most text: skip them eight bytes at a time.
        while (i + 8 <= s.size()) {
            std::uint64_t chunk;
            // memcpy reads eight bytes without an aligned load. Any byte with its high bit set
            // stops the fast path for one character's decode, and the fast path resumes
            // afterwards.
            std::memcpy(&chunk, s.data() + i, 8);
            if (chunk & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= s.size()) break;
        const Char c = decode(s, i);
        if (!c.valid) return false;
        i += c.len;
    }
    return true;
}

std::string lossy(std::string_view s, Repair repair) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        // A run of ASCII is copied in one piece: converted documents are
        // mostly ASCII, and their whole text comes through here.
        std::size_t ascii = i;
        while (ascii < s.size() && static_cast<unsigned char>(s[ascii]) < 0x80) ++ascii;
        if (ascii > i) {
            out.append(s, i, ascii - i);
            i = ascii;
            continue;
        }
        const Char c = decode(s, i, repair);
        // Well-formed bytes are copied as they are. Each ill-formed stretch becomes the three
        // bytes of U+FFFD.
        if (c.valid)
            out.append(s.substr(i, c.len));
        else
            out += "\xEF\xBF\xBD";
        i += c.len;
    }
    return out;
}

std::u32string code_points(std::string_view s, Repair repair) {
    std::u32string out;
    // s.size() is an upper bound on the count, because every character covers at least one byte.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Char c = decode(s, i, repair);
        out.push_back(c.cp);
        i += c.len;
    }
    return out;
}

std::size_t count(std::string_view s, Repair repair) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) i += decode(s, i, repair).len;
    return n;
}

std::string_view cut(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    if (max_bytes == 0) return s.substr(0, 0);
    // Only a well-formed character beginning at most three bytes back can
    // straddle the cut.
    std::size_t start = max_bytes;
    while (start > 0 && max_bytes - start < 3 && is_continuation(byte_at(s, start))) --start;
    if (start < max_bytes) {
        const Char c = decode(s, start);
        // A well-formed character that starts before the cut and runs past it is dropped whole.
        // For "a\xC3\xA9" cut at 2, start moves back to 1, the character there covers two bytes
        // and ends past 2, so the result is "a".
        if (c.valid && start + c.len > max_bytes) return s.substr(0, start);
    }
    return s.substr(0, max_bytes);
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string_view trim(std::string_view s) {
    while (!s.empty()) {
        const Char c = decode(s, 0);
        // Ill-formed bytes and the first non-space character stop the trimming. The same holds at
        // the end below.
        if (!c.valid || !is_white_space(c.cp)) break;
        s.remove_prefix(c.len);
    }
    while (!s.empty()) {
        const Char c = decode_before(s, s.size());
        if (!c.valid || !is_white_space(c.cp)) break;
        s.remove_suffix(c.len);
    }
    return s;
}

}  // namespace utf8
