// The tokens of a quick entry's line: the first part of reading its time
// (quick/lexicon.hpp tells the parts).  The line is cut into runs of white
// space, whole numbers (every digit of a run of digits, every numeral of a
// run of Chinese numerals), Latin words, punctuation, and the words of the
// lexicon (date words, period words, units, counters), always the longest
// one that begins at a place.  Full-width letters, digits and signs are
// folded to their ASCII forms first (１５：３０ reads as 15:30).
// Internal to src/quick*.cpp; pure, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quick/lexicon.hpp"

namespace quick::detail {

enum class T : std::uint8_t { other, space, punct, colon, dash, digits, decimal, numeral, latin, word };

struct Tok {
    T t = T::other;
    lexicon::W w = lexicon::W::none;
    int value = 0;         // digits and numerals: the number, -1 when too long to be one we read
    int extra = 0;         // a word's second value
    int ndigits = 0;       // digits: how many
    bool capital = false;  // Latin: begins with an upper-case letter
    bool dotted = false;   // Latin: a full stop right after it ("Mon.")
    int minutes = -1;      // decimal: its two digits after the point, as in 7.30pm
    std::size_t b = 0, e = 0;
};

// Whether c is a Chinese numeral (一, 两, 十, 〇).
bool is_numeral(char32_t c);
inline bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The tokens of a folded line, in order, covering all of it.
std::vector<Tok> tokens_of(std::string_view s);

// Full-width letters, digits and signs (U+FF01-U+FF5E) and the ideographic
// space folded to their ASCII forms; `origin[k]` is the byte of `s` the
// folded byte k came from (one more entry for the end).
std::string fold_width(std::string_view s, std::vector<std::size_t>& origin);

}  // namespace quick::detail
