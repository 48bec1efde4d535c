// Names in a line: where a contact's name, or the tail of a phone, stands
// for a person, and where it is only part of a word (quick/detail.hpp).
#include <algorithm>
#include <cctype>
#include <string>

#include <unicode/uchar.h>

#include "quick/detail.hpp"
#include "quick/grammar.hpp"
#include "quick/lexicon.hpp"
#include "quick/text.hpp"
#include "util/utf8.hpp"

namespace quick {

namespace detail {

std::optional<std::string_view> phone_tail(std::string_view phone) {
    auto tail = text::last_chars(phone, 4);
    if (!tail || !utf8::is_valid(*tail)) return std::nullopt;
    return tail;
}

namespace {

bool word_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool inside(const Spans& spans, std::size_t b, std::size_t e) {
    return std::any_of(spans.begin(), spans.end(), [&](const auto& s) { return b < s.second && s.first < e; });
}

bool latin(char32_t c) { return c < 0x80 && word_char(static_cast<char>(c)); }

// Whether the text around [at, end) lets a name that is also a word stand
// as a name there: the line's ends, white space or punctuation, the little
// words that come before and after a person (和老王吃饭, 给凌晨打电话), or,
// after a little word before it, a time word (约春天周六爬山).
// A Latin name stands alone beside Chinese text (和Tom对一下, Ann生日).
bool stands_alone(std::string_view text, std::size_t at, std::size_t end, bool latin_name) {
    auto boundary = [&](char32_t c) {
        if (latin_name) return !latin(c);
        return !u_isalnum(static_cast<UChar32>(c)) && c != 0xFFFD;
    };
    const bool little_word_before = lexicon::ends_with_any(text.substr(0, at), lexicon::person_before);
    if (!little_word_before && at != 0 && !boundary(utf8::decode_before(text, at).cp)) return false;
    // 和多多去吃火锅, 带天天去打疫苗: after a person's little word
    if (little_word_before && !latin_name) return true;
    if (end == text.size() || boundary(utf8::decode(text, end).cp)) return true;
    if (lexicon::starts_with_any(text.substr(end), lexicon::person_after)) return true;
    // 时光明天请吃饭: a word of its own before the day of what it does
    return !latin_name && begins_time_word(text.substr(end));
}

// Whether an ordinary-word nickname ("bill", "may", "Mark") stands where a
// person does: after a person's little word ("with Bill", 和will) or before
// what a person does ("Max说", "Bill's", "Dean said").  A capital alone
// makes no person: "Mark the vet appointment", "Bill due", "New Year's Eve".
bool stands_as_person(std::string_view text, std::size_t at, std::size_t end) {
    const std::string before = text::ascii_lowered(text.substr(0, at));
    if (lexicon::ends_with_any(before, lexicon::person_before) ||
        lexicon::ends_with_any(utf8::trim(before), lexicon::person_before))
        return true;
    // Written right against Chinese text (约了Dean下周二, May和我): no English word, a name
    auto chinese = [](char32_t c) { return c >= 0x2E80 && u_isalpha(static_cast<UChar32>(c)); };
    if ((at > 0 && chinese(utf8::decode_before(text, at).cp)) ||
        (end < text.size() && chinese(utf8::decode(text, end).cp)))
        return true;
    const std::string after = text::ascii_lowered(text.substr(end, 12)) + " ";
    if (lexicon::starts_with_any(after, lexicon::modal_followers)) return false;  // "Will you", "May I"
    return lexicon::starts_with_any(after, lexicon::person_after) ||
           lexicon::starts_with_any(after, lexicon::english_person_after);
}

// Whether the name at [at, end) is part of a longer word: 高兴 in 很高兴, 白云
// in 白云机场, 文华 in 文华东方酒店, 高峰 in 早高峰, 黄金 in 黄金周.
bool inside_a_word(std::string_view text, std::size_t at, std::size_t end) {
    if (lexicon::ends_with_any(text.substr(0, at), lexicon::word_before_name) ||
        lexicon::starts_with_any(text.substr(end), lexicon::place_after_name))
        return true;
    for (std::string_view word : lexicon::words_holding_names) {
        const std::size_t from = at >= word.size() ? at - word.size() : 0;
        for (auto w = text.find(word, from); w != std::string_view::npos && w <= at; w = text.find(word, w + 1))
            if (w + word.size() >= end) return true;
    }
    // A place's name of a few more characters (文华东方酒店), none of them a little word of a person or a way.
    std::size_t k = end;
    for (int n = 0; n < 2 && k < text.size(); ++n) {
        const utf8::Char c = utf8::decode(text, k);
        if (c.cp < 0x80 || !u_isalpha(static_cast<UChar32>(c.cp))) break;
        if (lexicon::starts_with_any(text.substr(k), lexicon::person_after) ||
            lexicon::starts_with_any(text.substr(k), lexicon::person_before) ||
            lexicon::starts_with_any(text.substr(k), lexicon::ways))
            break;
        k += c.len;
        if (lexicon::starts_with_any(text.substr(k), lexicon::place_after_name)) return true;
    }
    return false;
}

// Where `name` next occurs in `text` from `from` on; ASCII letters compare
// without case when `any_case` is set.
std::size_t find_name(std::string_view text, std::string_view name, std::size_t from, bool any_case) {
    if (!any_case) return text.find(name, from);
    auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                          name.begin(), name.end(), [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a)) ==
                                     std::tolower(static_cast<unsigned char>(b));
                          });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

}  // namespace

bool needs_exact_token(std::string_view name) {
    const bool latin_word = !name.empty() && name.size() <= 5 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    return latin_word || is_common_word(name);
}

Spans name_occurrences(std::string_view text, std::string_view name, bool token_only, const Spans& time_phrases,
                       bool first_only) {
    Spans out;
    // A name cut inside a character names no one: its bytes would match only part of one.
    if (name.empty() || !utf8::is_valid(name)) return out;
    const bool open_start = word_char(name.front()), open_end = word_char(name.back());
    const bool latin_name = std::all_of(name.begin(), name.end(), word_char);
    // A Latin name is found whatever its case: "sandy" names Sandy, "jason" Jason.
    const bool any_case = latin_name;
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool ordinary = latin_name && lexicon::is_one_of(lower, lexicon::ordinary_english_names);
    for (auto at = find_name(text, name, 0, any_case); at != std::string_view::npos;
         at = find_name(text, name, at + 1, any_case)) {
        const std::size_t end = at + name.size();
        if (open_start && at > 0 && word_char(text[at - 1])) continue;
        if (open_end && end < text.size() && word_char(text[end])) continue;
        if (inside(time_phrases, at, end)) continue;
        if (token_only && !stands_alone(text, at, end, latin_name)) continue;
        if (ordinary && !stands_as_person(text, at, end)) continue;
        if (!latin_name && inside_a_word(text, at, end)) continue;
        out.emplace_back(at, end);
        if (first_only) break;
    }
    return out;
}

bool names_exactly(std::string_view text, std::string_view name, const Spans& time_phrases, bool token_only) {
    return !name_occurrences(text, name, token_only, time_phrases, true).empty();
}

bool names_phone(std::string_view text, std::string_view phone) {
    auto tail = phone_tail(phone);
    if (!tail) return false;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const bool digits = std::all_of(tail->begin(), tail->end(), digit);
    std::string number;
    for (char c : phone)
        if (digit(c)) number += c;
    for (auto at = text.find(*tail); at != std::string_view::npos; at = text.find(*tail, at + 1)) {
        if (!digits) return true;
        const std::size_t end = at + tail->size();
        if (end < text.size() && digit(text[end])) continue;
        // The digits written before the tail, across the separators of a
        // phone number (139-1234-5678, 139 1234 5678).
        std::string written;
        std::size_t start = at;
        while (start > 0) {
            const char c = text[start - 1];
            if (digit(c)) {
                written.insert(written.begin(), c);
            } else if ((c != '-' && c != ' ') || start < 2 || !digit(text[start - 2])) {
                break;
            }
            --start;
        }
        if (!written.empty()) {
            // The end of the phone's number written out: "13912345678" names 139-1234-5678; "845678"
            // does not, nor a service number (10086).
            written += *tail;
            if (written.size() >= 7 && std::string_view(number).ends_with(written)) return true;
            continue;
        }
        // Four digits alone name a phone only where a phone is meant: right
        // after 电话, 手机, tel or call, or before 打电话 (给5678打个电话).
        const std::string_view before = utf8::trim(text.substr(0, at));
        std::string lowered_before(before.substr(before.size() > 16 ? before.size() - 16 : 0));
        for (char& c : lowered_before) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string_view lb = lowered_before;
        while (!lb.empty() && (lb.back() == ':' || lb.back() == ' ')) lb.remove_suffix(1);
        if (lb.ends_with("：")) lb.remove_suffix(3);
        // 手机尾号1234, 电话尾号1234: the end of a phone's number, said as such
        if (lb.ends_with("尾号") && lexicon::ends_with_any(lb.substr(0, lb.size() - 6), lexicon::phone_words))
            return true;
        // 尾号1234, 卡号1234: the end of some other number, never a phone's owner
        if (lexicon::ends_with_any(lb, lexicon::other_number_words)) continue;
        if (lexicon::ends_with_any(lb, lexicon::phone_words)) return true;
        const std::string_view after = utf8::trim(text.substr(end));
        if (lexicon::starts_with_any(after, lexicon::calls_after_a_phone)) return true;
    }
    return false;
}

}  // namespace detail

}  // namespace quick
