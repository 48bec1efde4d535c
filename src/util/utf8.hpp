// UTF-8 text: reading characters from bytes of unknown quality, writing
// code points, repairing ill-formed bytes, counting and cutting without
// splitting a character, and Unicode white space.  Every other module reads
// and writes UTF-8 through these functions.
//
// Well formed means what Unicode's table of well-formed byte sequences
// says: no overlong forms, no surrogates (U+D800-U+DFFF), nothing above
// U+10FFFF; C0, C1 and F5-FF never appear.  An ill-formed sequence reads as
// U+FFFD, never as a code point.
//
// Pure functions: no state, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// How much of an ill-formed sequence one U+FFFD stands for.
enum class Repair {
    // The maximal part of a sequence that could have begun a character
    // ("\xE4\xB8" followed by "x" is one), and one for each other stray byte
    // (the practice Unicode recommends and the WHATWG decoder follows).
    maximal_part,
    // Every byte that does not begin a well-formed character.
    each_byte,
};

// One character read from bytes.
struct Char {
    char32_t cp = kReplacement;  // U+FFFD when not valid
    std::size_t len = 1;         // bytes it covers, at least 1
    bool valid = false;
};

// The character that begins at s[i] (i < s.size()).  An ill-formed one is
// U+FFFD covering the bytes the repair says.
Char decode(std::string_view s, std::size_t i, Repair repair = Repair::maximal_part);
// The character whose last byte is s[end - 1] (0 < end <= s.size()): a
// well-formed character ending exactly there, else U+FFFD covering that
// last byte alone.
Char decode_before(std::string_view s, std::size_t end);

// Appends the UTF-8 form of cp; a surrogate or a value above U+10FFFF is
// written as U+FFFD.
void append(std::string& out, char32_t cp);

// Whether all of s is well formed.
bool is_valid(std::string_view s);
// The bytes with every ill-formed sequence replaced by U+FFFD as the repair
// says.  Valid text comes back unchanged.
std::string lossy(std::string_view bytes, Repair repair = Repair::maximal_part);
// The code points of s, ill-formed sequences read as U+FFFD.
std::u32string code_points(std::string_view s, Repair repair = Repair::maximal_part);
// The number of characters of s, each U+FFFD of the repair counting one.
std::size_t count(std::string_view s, Repair repair = Repair::maximal_part);

// The longest prefix of s of at most max_bytes bytes that does not end
// inside a well-formed character.  Ill-formed bytes at the cut are not
// characters and are cut like single bytes.
std::string_view cut(std::string_view s, std::size_t max_bytes);

// Unicode's White_Space property: U+0009-U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
// U+200B ZERO WIDTH SPACE and U+FEFF are not white space.
bool is_white_space(char32_t cp);
// s without the white space at both ends.  Ill-formed bytes are never white
// space, so they stay.
std::string_view trim(std::string_view s);

}  // namespace utf8
