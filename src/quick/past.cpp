// What a clause says of the past (quick/grammar.hpp).
#include "quick/reader.hpp"

#include <algorithm>
#include <string>

#include <unicode/uchar.h>

#include "util/utf8.hpp"

namespace quick::detail {

namespace {

// The clause of the line that ends at `at`: from the last punctuation before it.
std::string_view clause_before(std::string_view s, std::size_t at) {
    std::size_t b = 0;
    for (std::size_t i = 0; i < at;) {
        const utf8::Char c = utf8::decode(s, i);
        if ((c.cp < 0x80 && (c.cp == ',' || c.cp == '.' || c.cp == ';' || c.cp == '!' || c.cp == '?')) ||
            (c.cp >= 0x80 && u_ispunct(static_cast<UChar32>(c.cp))))
            b = i + c.len;
        i += c.len;
    }
    return s.substr(b, at - b);
}

// Whether a clause tells of what is about to happen (要开会了, 快到了, 别迟到了).
bool tells_what_comes(std::string_view clause) {
    for (std::string_view w : coming_before_le) {
        for (auto at = clause.find(w); at != std::string_view::npos; at = clause.find(w, at + 1)) {
            std::string_view after = clause.substr(at + w.size());
            if (w == "快" && starts_with_any(after, not_soon_after_kuai)) continue;
            if (w == "要" && at >= 3 && ends_with_any(clause.substr(0, at), not_will_before_yao)) continue;
            return true;
        }
    }
    return false;
}

// Whether the character at `at` is inside one of the words (过 of 通过).
bool inside_word(std::string_view s, std::size_t at, Words words) {
    for (std::string_view w : words) {
        for (std::size_t from = at >= w.size() ? at - w.size() + 1 : 0;;) {
            const std::size_t found = s.find(w, from);
            if (found == std::string_view::npos || found > at) break;
            if (found + w.size() > at) return true;
            from = found + 1;
        }
    }
    return false;
}

// Whether the line tells of something done: 了 or 过 after a verb, 已经,
// 刚, or an English past form ("met", "had", "called").  Arranging words
// (约了, 定了, 已经约好), a closing 了 of what is about to happen
// (要开会了, 别迟到了), courtesies (辛苦了) and the 刚 of a name (志刚)
// tell of no past.
bool says_past(std::string_view s, const std::vector<Tok>& toks, const Names& names) {
    for (std::size_t at = s.find("了"); at != std::string_view::npos; at = s.find("了", at + 1)) {
        std::string_view before = s.substr(0, at), after = s.substr(at + 3);
        if (names.covers(at, at + 3)) continue;
        // 下了班去健身, 到了给我打电话, 把报告改了: a step of a plan
        if (plan_follows(after) || before.find("把") != std::string_view::npos) continue;
        if (ends_with_any(before, no_past_before_le) || after.starts_with("解")) continue;
        if (ends_with_any(before, planned_before_le)) continue;
        if (ends_with_any(s.substr(0, at + 3), courtesies)) continue;
        if (clause_break(after) && tells_what_comes(clause_before(s, at))) continue;
        return true;
    }
    for (std::size_t at = s.find("过"); at != std::string_view::npos; at = s.find("过", at + 1)) {
        if (names.covers(at, at + 3) || inside_word(s, at, not_past_guo) || plan_follows(s.substr(at + 3))) continue;
        if (ends_with_any(s.substr(0, at), done_before_guo)) return true;
    }
    for (std::size_t at = s.find("被"); at != std::string_view::npos; at = s.find("被", at + 1)) {
        if (names.covers(at, at + 3) || starts_with_any(s.substr(at), bei_words)) continue;
        if (!ends_with_any(s.substr(0, at), not_past_before_bei)) return true;
    }
    for (std::string_view w : already_words) {
        for (std::size_t at = s.find(w); at != std::string_view::npos; at = s.find(w, at + 1)) {
            std::string_view after = s.substr(at + w.size());
            if (w == "已" && after.starts_with("经")) continue;
            if (names.covers(at, at + w.size())) continue;
            if (!starts_with_any(after, already_about_a_plan)) return true;
        }
    }
    for (std::size_t at = s.find("刚"); at != std::string_view::npos; at = s.find("刚", at + 1)) {
        std::string_view after = s.substr(at + 3);
        if (names.covers(at, at + 3) || ends_with_any(s.substr(0, at), name_before_gang)) continue;
        // 刚签的合同: a thing just done, told of in a plan
        if (starts_with_any(after, just_of_a_thing)) continue;
        if (!starts_with_any(after, not_just_after_gang)) return true;
    }
    std::string previous;
    bool previous_leads = false;  // the word before begins its words and is a name ("Tom signed")
    int words = 0;
    for (const Tok& t : toks) {
        if (t.t == T::space) continue;
        if (t.t != T::latin) {
            previous.clear();
            words = 0;
            continue;
        }
        std::string w(s.substr(t.b, t.e - t.b));
        const bool capital = w[0] >= 'A' && w[0] <= 'Z';
        for (char& c : w) c = static_cast<char>(c | 0x20);
        if (is_one_of(w, past_words)) return true;
        // An -ed form tells of the past where it is the clause's verb: first
        // ("Signed the lease"), or after its subject ("we signed", "Tom
        // signed").  Elsewhere it describes a thing: "send revised budget",
        // "the bug reported by Eric", "for approved trip".
        if (w.size() >= 5 && w.ends_with("ed") && !is_one_of(w, not_past_ed) &&
            (words == 0 || is_one_of(previous, subjects) || previous_leads))
            return true;
        previous_leads = capital && words == 0;
        previous = std::move(w);
        ++words;
    }
    return false;
}

}  // namespace

bool clause_break(std::string_view rest) {
    if (rest.empty()) return true;
    const utf8::Char c = utf8::decode(rest, 0);
    return c.cp < 0x80 ? !ascii_letter(rest[0]) && !ascii_digit(rest[0])
                       : u_ispunct(static_cast<UChar32>(c.cp)) || utf8::is_white_space(c.cp) ||
                             starts_with_any(rest, closing_particles);
}

bool ends_clause(std::string_view s, const Tok& t) {
    if (t.t != T::punct) return false;
    const std::string_view c = s.substr(t.b, t.e - t.b);
    if (c == "," || c == ";" || c == "!" || c == "?") return true;
    if (c == ".") return t.e == s.size() || s[t.e] == ' ';
    return c == "。" || c == "；" || c == "！" || c == "？" || c == "…";
}

Clauses clauses_of(std::string_view s, const std::vector<Tok>& toks, const Names& names) {
    Clauses out;
    std::size_t b = 0;
    auto close = [&](std::size_t e) {
        // The clause alone: the rest of the line blanked, its bytes where they were.
        std::string alone(s.size(), ' ');
        std::copy(s.begin() + static_cast<std::ptrdiff_t>(b), s.begin() + static_cast<std::ptrdiff_t>(e),
                  alone.begin() + static_cast<std::ptrdiff_t>(b));
        std::vector<Tok> own;
        for (const Tok& t : toks)
            if (t.b >= b && t.e <= e) own.push_back(t);
        out.starts.push_back(b);
        out.past.push_back(says_past(alone, own, names) ? 1 : 0);
    };
    for (const Tok& t : toks) {
        if (!ends_clause(s, t)) continue;
        close(t.e);
        b = t.e;
    }
    if (out.starts.empty() || b < s.size()) close(s.size());
    return out;
}

bool plan_follows(std::string_view after) {
    // the rest of the clause
    std::size_t e = 0;
    while (e < after.size()) {
        const utf8::Char c = utf8::decode(after, e);
        if ((c.cp < 0x80 && (c.cp == ',' || c.cp == '.' || c.cp == ';' || c.cp == '!' || c.cp == '?' || c.cp == '\n' ||
                             c.cp == '\r' || c.cp == '\t')) ||
            (c.cp >= 0x80 && u_ispunct(static_cast<UChar32>(c.cp))))
            break;
        e += c.len;
    }
    const std::string_view clause = after.substr(0, e);
    return std::any_of(sequel_words.begin(), sequel_words.end(),
                       [&](std::string_view w) { return clause.find(w) != std::string_view::npos; });
}

}  // namespace quick::detail
