// The approximate name scorer of the quick entry.
//
// A name matches a text when its characters occur in the text in their
// order.  Among all such placements the best one is scored (dynamic
// programming over name × text): every matched character earns points,
// a character right after the previous matched one earns a bonus, a
// character at a word start earns a bonus (doubled for the name's first
// character), and each gap between matched characters costs a little, more
// for opening it than for making it longer.  Smart case: a name without
// upper-case letters compares case-insensitively.
#include <algorithm>
#include <climits>
#include <vector>

#include <unicode/uchar.h>

#include "quick/detail.hpp"
#include "quick/quick.hpp"
#include "quick/text.hpp"
#include "util/utf8.hpp"

namespace quick {

using detail::ScoredText;

namespace {

constexpr int kMatch = 16;
constexpr int kAdjacent = 4;
constexpr int kWordStart = 8;
constexpr int kFirstCharMultiplier = 2;
constexpr int kGapOpen = -3;
constexpr int kGapExtend = -1;
// Above this many name × text cells the best placement is not searched;
// the leftmost placement is scored instead.
constexpr std::size_t kMaxCells = 1u << 20;
constexpr int kNone = INT_MIN / 2;

enum class Class { space, punct, lower, upper, letter, digit };

Class classify(char32_t c) {
    UChar32 u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_WHITE_SPACE)) return Class::space;
    if (u_isdigit(u)) return Class::digit;
    if (u_isULowercase(u)) return Class::lower;
    if (u_isUUppercase(u)) return Class::upper;
    if (u_isalpha(u)) return Class::letter;
    return Class::punct;
}

// Bonus of a text position: the start of the text, a character after white
// space or punctuation, an upper-case letter after a lower-case one, a
// digit after a letter or a letter after a digit.
int word_start_bonus(Class prev, Class cur) {
    if (cur == Class::space || cur == Class::punct) return 0;
    if (prev == Class::space || prev == Class::punct) return kWordStart;
    if (prev == Class::lower && cur == Class::upper) return kWordStart;
    if ((prev == Class::digit) != (cur == Class::digit)) return kWordStart;
    return 0;
}

char32_t fold(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

}  // namespace

ScoredText::ScoredText(std::string_view text_utf8) : chars_(utf8::code_points(text_utf8, utf8::Repair::each_byte)) {
    folded_.resize(chars_.size());
    bonus_.resize(chars_.size());
    Class prev = Class::space;
    for (std::size_t j = 0; j < chars_.size(); ++j) {
        Class cur = classify(chars_[j]);
        bonus_[j] = word_start_bonus(prev, cur);
        prev = cur;
        folded_[j] = fold(chars_[j]);
    }
}

std::optional<int> ScoredText::score(std::string_view name_utf8) const {
    std::u32string name = utf8::code_points(name_utf8, utf8::Repair::each_byte);
    const std::size_t n = chars_.size(), m = name.size();
    if (m == 0 || m > n) return std::nullopt;
    bool case_sensitive =
        std::any_of(name.begin(), name.end(), [](char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); });
    if (!case_sensitive)
        for (auto& c : name) c = fold(c);
    const std::u32string& hay = case_sensitive ? chars_ : folded_;

    // The leftmost placement: no placement at all means no match, and it
    // bounds the search window on the left.
    std::size_t first = n, j = 0;
    int leftmost = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < m; ++i, ++j) {
        while (j < n && hay[j] != name[i]) ++j;
        if (j == n) return std::nullopt;
        if (i == 0) first = j;
        leftmost += kMatch + bonus_[j] * (i == 0 ? kFirstCharMultiplier : 1);
        if (i > 0) leftmost += j == last + 1 ? kAdjacent : kGapOpen + kGapExtend * int(j - last - 2);
        last = j;
    }
    // The right end of the window: the last occurrence of the name's last character.
    std::size_t end = n;
    while (end > 0 && hay[end - 1] != name[m - 1]) --end;
    const std::size_t width = end - first;
    if (width * m > kMaxCells) return leftmost;

    // prev_row[j]: best score with name[i-1] matched at window position j.
    const char32_t* w = hay.data() + first;
    const int* b = bonus_.data() + first;
    std::vector<int> prev_row(width, kNone), row(width, kNone);
    for (std::size_t k = 0; k < width; ++k)
        if (w[k] == name[0]) prev_row[k] = kMatch + b[k] * kFirstCharMultiplier;
    for (std::size_t i = 1; i < m; ++i) {
        int gap_best = kNone;  // best prev_row[k] less its gap cost, k <= j - 2
        for (std::size_t k = 0; k < width; ++k) {
            if (k >= 2) {
                gap_best = std::max(gap_best == kNone ? kNone : gap_best + kGapExtend,
                                    prev_row[k - 2] == kNone ? kNone : prev_row[k - 2] + kGapOpen);
            }
            row[k] = kNone;
            if (w[k] != name[i]) continue;
            int from = gap_best;
            if (k >= 1 && prev_row[k - 1] != kNone) from = std::max(from, prev_row[k - 1] + kAdjacent);
            if (from != kNone) row[k] = from + kMatch + b[k];
        }
        std::swap(prev_row, row);
    }
    int best = *std::max_element(prev_row.begin(), prev_row.end());
    if (best == kNone) return std::nullopt;
    return best;
}

std::optional<int> approximate_score(std::string_view text_utf8, std::string_view name_utf8) {
    return ScoredText(text_utf8).score(name_utf8);
}

}  // namespace quick
