// The tokens of a line (quick/tokens.hpp), and the words of the lexicon
// seen from outside the grammar.
#include "quick/tokens.hpp"

#include <array>
#include <string>

#include <unicode/uchar.h>

#include "quick/detail.hpp"
#include "quick/text.hpp"
#include "util/utf8.hpp"

namespace quick::detail {

namespace {

using lexicon::Entry;
using lexicon::W;
using namespace lexicon;  // the word lists

// The length of "2moro", "2nite" and the like at the start of s, 0 when none begins there.
std::size_t latin_day_word(std::string_view s) {
    // The caller has checked that s begins with a digit, so the scan for letters starts at byte 1.
    std::size_t j = 1;
    while (j < s.size() && ascii_letter(s[j])) ++j;
    // A digit with no letters after it, or letters followed by another digit, is no such word.
    if (j == 1 || (j < s.size() && ascii_digit(s[j]))) return 0;
    std::string lower(s.substr(0, j));
    // OR-ing 0x20 lower-cases ASCII letters and leaves the leading digit as it is, since '0' to
    // '9' (0x30 to 0x39) already have that bit set.
    for (char& ch : lower) ch = static_cast<char>(ch | 0x20);
    auto it = english_words().find(lower);
    // Only an entry of kind e_day_rel counts; any other English word spelled this way gives 0.
    return it != english_words().end() && it->second->word == W::e_day_rel ? j : 0;
}

// Whether the "@" at i stands for "at" before an hour: at the start, or
// after white space or a character outside ASCII, with a digit after it
// (white space between allowed).  Inside an address or before a handle it
// is the sign of those (bob@example.com, @bob, @3dprinter is left to the
// clock rules, which read no hour there).
bool at_sign_before_hour(std::string_view s, std::size_t i) {
    if (i > 0) {
        const auto prev = static_cast<unsigned char>(s[i - 1]);
        // Any byte of 0x80 or above, which belongs to a non-ASCII character, is allowed before the
        // sign; an ASCII letter, digit or dot is not, as in bob@.
        if (prev < 0x80 && prev != ' ' && prev != '\t') return false;
    }
    std::size_t j = i + 1;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
    // At least one digit must follow, possibly after spaces or tabs, so "@ 3" counts and a bare
    // "@" does not.
    return j < s.size() && ascii_digit(s[j]);
}

}  // namespace

bool is_numeral(char32_t c) {
    switch (c) {
        case U'零':
        case U'〇':
        case U'一':
        case U'二':
        case U'两':
        case U'兩':
        case U'三':
        case U'四':
        case U'五':
        case U'六':
        case U'七':
        case U'八':
        case U'九':
        case U'十':
        case U'百':
        case U'千':
        case U'万':
            return true;
        default:
            return false;
    }
}

// Each pass emits one token from b = i to e = j and then sets i = j, so the tokens follow one
// another and cover the whole line with no gaps.
std::vector<Tok> tokens_of(std::string_view s) {
    std::vector<Tok> out;
    const auto& zh = chinese_words();
    const auto& en = english_words();
    std::size_t i = 0;
    while (i < s.size()) {
        Tok tok;
        tok.b = i;
        const utf8::Char c = utf8::decode(s, i);
        std::size_t j = i + c.len;
        if (utf8::is_white_space(c.cp)) {
            tok.t = T::space;
            while (j < s.size()) {
                auto d = utf8::decode(s, j);
                if (!utf8::is_white_space(d.cp)) break;
                j += d.len;
            }
        } else if (ascii_digit(s[i]) && latin_day_word(s.substr(i)) != 0) {
            // 2moro, 2nite: a day word written with a digit
            j = i + latin_day_word(s.substr(i));
            std::string lower(s.substr(i, j - i));
            for (char& ch : lower) ch = static_cast<char>(ch | 0x20);
            // latin_day_word returned nonzero only after finding this same lower-cased key, so the
            // lookup finds an entry.
            const Entry* e = en.find(lower)->second;
            tok.t = T::latin;
            tok.w = e->word;
            tok.value = e->value;
            tok.extra = e->extra;
        } else if (ascii_digit(s[i])) {
            tok.t = T::digits;
            while (j < s.size() && ascii_digit(s[j])) ++j;
            tok.ndigits = static_cast<int>(j - i);
            // A run longer than nine digits gets the value -1, because ascii_number refuses it.
            tok.value = text::ascii_number(s.substr(i, j - i)).value_or(-1);
            // The point joins the number only when a digit follows it: "3." stays a digits token
            // followed by a punct token.
            if (j + 1 < s.size() && s[j] == '.' && ascii_digit(s[j + 1])) {
                // 3.5, 7.30: one number, never two ("3.5小时后" is not five hours).
                std::size_t f = j + 1;
                while (f < s.size() && ascii_digit(s[f])) ++f;
                tok.t = T::decimal;
                tok.extra = static_cast<int>(f - j - 1);  // digits after the point
                // Minutes are read only when exactly two digits follow the point: 7.30 gives extra
                // 2 and minutes 30, while 3.5 gives extra 1 and minutes -1.
                tok.minutes = f - j - 1 == 2 ? text::ascii_number(s.substr(j + 1, 2)).value_or(-1) : -1;
                j = f;
            }
        } else if (ascii_letter(s[i])) {
            while (j < s.size() && ascii_letter(s[j])) ++j;
            std::string lower(s.substr(i, j - i));
            for (char& ch : lower) ch = static_cast<char>(ch | 0x20);
            if (lower == "o" && s.substr(j).starts_with("'clock")) {
                lower = "oclock";
                // Skips the six bytes of "'clock", so "o'clock" is looked up as the single key
                // "oclock".
                j += 6;
            } else if ((lower == "a" || lower == "p") && j + 1 < s.size() && s[j] == '.' &&
                       (s[j + 1] == 'm' || s[j + 1] == 'M') && (j + 2 >= s.size() || !ascii_letter(s[j + 2]))) {
                lower += 'm';  // a.m., p.m.
                // Skips ".m", and the next line takes an optional final dot, so "p.m." becomes the
                // key "pm" and covers four bytes.
                j += 2;
                if (j < s.size() && s[j] == '.') ++j;
            }
            tok.t = T::latin;
            tok.capital = s[i] >= 'A' && s[i] <= 'Z';
            // Set when a full stop follows the word itself, after any consumed a.m./p.m. dots.
            tok.dotted = j < s.size() && s[j] == '.';
            if (auto it = en.find(lower); it != en.end()) {
                tok.w = it->second->word;
                tok.value = it->second->value;
                tok.extra = it->second->extra;
            }
        } else if (c.cp == '@' && at_sign_before_hour(s, i)) {
            // "tmr @ 3", "@3pm": the sign written for "at"
            tok.t = T::latin;
            tok.w = W::e_at;
        } else if (c.cp == ':') {
            tok.t = T::colon;
        } else if (c.cp == '-' || c.cp == '~' || c.cp == U'–' || c.cp == U'—' || c.cp == U'―' || c.cp == U'〜' ||
                   c.cp == U'−') {
            tok.t = T::dash;
        } else if (c.cp < 0x80) {
            // Any other ASCII character becomes a punctuation token one byte long.
            tok.t = T::punct;
        } else {
            // The longest word of the lexicon that begins here.
            std::array<std::size_t, kLongestChineseWord + 1> ends{};
            // ends[k] is the byte offset after k characters from i; ends[0] is never read.
            std::size_t k = 0, at = i;
            while (k < kLongestChineseWord && at < s.size()) {
                at += utf8::decode(s, at).len;
                ends[++k] = at;
            }
            const Entry* found = nullptr;
            // Tries the longest candidate first and shortens it one character at a time, so the
            // longest word in the lexicon wins.
            for (; k > 0 && found == nullptr; --k) {
                if (auto it = zh.find(s.substr(i, ends[k] - i)); it != zh.end()) {
                    found = it->second;
                    j = ends[k];
                }
            }
            if (found != nullptr) {
                tok.t = T::word;
                tok.w = found->word;
                tok.value = found->value;
                tok.extra = found->extra;
            } else if (is_numeral(c.cp)) {
                tok.t = T::numeral;
                while (j < s.size()) {
                    auto d = utf8::decode(s, j);
                    if (!is_numeral(d.cp)) break;
                    j += d.len;
                }
                tok.value = text::number(s.substr(i, j - i)).value_or(-1);
            } else if (u_ispunct(static_cast<UChar32>(c.cp))) {
                tok.t = T::punct;
            }
        }
        tok.e = j;
        out.push_back(tok);
        i = j;
    }
    return out;
}

std::string fold_width(std::string_view s, std::vector<std::size_t>& origin) {
    std::string out;
    out.reserve(s.size());
    origin.clear();
    origin.reserve(s.size() + 1);
    for (std::size_t i = 0; i < s.size();) {
        const utf8::Char c = utf8::decode(s, i);
        const std::size_t before = out.size();
        // Subtracting 0xFEE0 maps U+FF01 to U+FF5E onto ASCII 0x21 to 0x7E, so U+FF11 becomes '1'.
        if (c.valid && c.cp >= 0xFF01 && c.cp <= 0xFF5E)
            out += static_cast<char>(c.cp - 0xFEE0);
        else if (c.valid && c.cp == 0x3000)
            out += ' ';
        else
            out.append(s.substr(i, c.len));
        // Every output byte records the start of its source character: a folded three-byte
        // character adds one entry, and a copied three-byte character adds three entries that all
        // point to i.
        origin.insert(origin.end(), out.size() - before, i);
        i += c.len;
    }
    // The final entry maps the end of the folded line to the end of s, so spans ending at the end
    // still map back.
    origin.push_back(s.size());
    return out;
}

std::string fold_width(std::string_view text) {
    std::vector<std::size_t> origin;
    return fold_width(text, origin);
}

bool begins_time_word(std::string_view rest) {
    std::size_t end = 0;
    // Tokenizes at most kLongestChineseWord characters, which is enough for the first word and for
    // a following month_part.
    for (std::size_t k = 0; k < kLongestChineseWord && end < rest.size(); ++k) end += utf8::decode(rest, end).len;
    const auto toks = tokens_of(rest.substr(0, end));
    // Only a lexicon word at the very start counts; digits, numerals or Latin words give false.
    if (toks.empty() || toks.front().t != T::word) return false;
    switch (toks.front().w) {
        case W::day_rel:
        case W::weekday:
        case W::weekend:
        case W::festival:
        case W::period:
        case W::year_rel:
        case W::unread:
            return true;
        case W::month:  // 月底, 月初: not 月 alone (李四月)
            return toks.size() > 1 && toks[1].t == T::word && toks[1].w == W::month_part;
        default:
            return false;
    }
}

bool is_common_word(std::string_view word) {
    // Chinese words and everyday_names are matched byte for byte; only the English lists use the
    // lower-cased copy.
    if (chinese_words().contains(word) || is_one_of(word, everyday_names)) return true;
    std::string lower(word);
    // Unlike the OR in latin_day_word, this lower-cases only A to Z and leaves other bytes,
    // including UTF-8 bytes, unchanged.
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    return english_words().contains(lower) || is_one_of(lower, ordinary_english_names);
}

}  // namespace quick::detail
