// The grammar of time phrases and the past (quick/grammar.hpp).
#include "quick/grammar.hpp"

#include <algorithm>
#include <string>

#include <unicode/uchar.h>

#include "quick/text.hpp"
#include "util/utf8.hpp"

namespace quick::detail {

namespace {

using lexicon::Entry;
using lexicon::Unit;
using lexicon::W;
using namespace lexicon;  // the word lists

// ---- periods of the day --------------------------------------------------

// The hour a period word makes of a written hour: 0-23, or 24-28 for the
// small hours that end an evening ("晚上12点" is midnight, "今晚1点" the
// night's 01:00); none when the two contradict each other ("上午15点").
std::optional<int> in_period(int hour, Period period) {
    switch (period) {
        case Period::none:
            if (hour <= 23) return hour;
            if (hour == 24) return 24;
            return std::nullopt;
        case Period::small_hours:
            if (hour == 12) return 0;
            if (hour <= 6) return hour;
            return std::nullopt;
        case Period::morning:
            if (hour == 12) return 0;
            if (hour <= 11) return hour;
            return std::nullopt;
        case Period::noon:
            // Noon with 1 to 5 o'clock is early afternoon; 10, 11 and 12 stay.
            if (hour >= 1 && hour <= 5) return hour + 12;
            if (hour >= 10 && hour <= 15) return hour;
            return std::nullopt;
        case Period::afternoon:
        case Period::dusk:
            if (hour >= 1 && hour <= 11) return hour + 12;
            if (hour >= 12 && hour <= 23) return hour;
            return std::nullopt;
        case Period::evening:
            if (hour >= 5 && hour <= 11) return hour + 12;
            if (hour == 12 || hour == 0) return 24;
            if (hour >= 1 && hour <= 4) return 24 + hour;
            if (hour >= 13 && hour <= 24) return hour;
            return std::nullopt;
    }
    return std::nullopt;
}

// ---- calendar helpers -----------------------------------------------------

// Monday 0 .. Sunday 6.
int monday_based(date::weekday w) { return static_cast<int>((w - date::Monday).count()); }

date::local_days week_start(date::local_days day) { return day - date::days{monday_based(date::weekday{day})}; }

// The next such weekday from tomorrow on: a week on when it is today.
date::local_days weekday_ahead(date::local_days today, int target) {
    int d = (target - monday_based(date::weekday{today}) + 7) % 7;
    return today + date::days{d == 0 ? 7 : d};
}

// The last such weekday, today included.
date::local_days weekday_back(date::local_days today, int target) {
    int d = (monday_based(date::weekday{today}) - target + 7) % 7;
    return today - date::days{d};
}

// Day n of a month (31: its last day when `last` is set), or none when that month has no such day.
std::optional<date::local_days> day_in(date::year_month ym, int n, bool last = false) {
    if (last) return date::local_days{date::year_month_day_last{ym.year(), date::month_day_last{ym.month()}}};
    if (n < 1 || n > 31) return std::nullopt;
    date::year_month_day ymd{ym.year(), ym.month(), date::day{static_cast<unsigned>(n)}};
    if (!ymd.ok()) return std::nullopt;
    return date::local_days{ymd};
}

date::year_month month_of(date::local_days day) {
    date::year_month_day ymd{day};
    return {ymd.year(), ymd.month()};
}

int day_of_month(date::local_days day) { return static_cast<int>(unsigned(date::year_month_day{day}.day())); }

// ---- what a line says of the past ------------------------------------------

bool starts_with_any(std::string_view s, Words words) { return lexicon::starts_with_any(s, words); }
bool ends_with_any(std::string_view s, Words words) { return lexicon::ends_with_any(s, words); }

bool clause_break(std::string_view rest) {
    if (rest.empty()) return true;
    const utf8::Char c = utf8::decode(rest, 0);
    return c.cp < 0x80 ? !ascii_letter(rest[0]) && !ascii_digit(rest[0])
                       : u_ispunct(static_cast<UChar32>(c.cp)) || utf8::is_white_space(c.cp) ||
                             starts_with_any(rest, closing_particles);
}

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

bool ends_clause(std::string_view s, const Tok& t) {
    if (t.t != T::punct) return false;
    const std::string_view c = s.substr(t.b, t.e - t.b);
    if (c == "," || c == ";" || c == "!" || c == "?") return true;
    if (c == ".") return t.e == s.size() || s[t.e] == ' ';
    return c == "。" || c == "；" || c == "！" || c == "？" || c == "…";
}

// ---- the grammar ----------------------------------------------------------

int with_meridiem(int hour, int pm) {
    if (pm == 1 && hour < 12) return hour + 12;
    if (pm == 0 && hour == 12) return 0;
    return hour;
}

class Reader : public Phrases {
public:
    Reader(std::string_view s, const std::vector<Tok>& toks, const Context& ctx, const Names& names,
           const Clauses& clauses)
        : s_(s), toks_(toks), ctx_(ctx), names_(names), clauses_(clauses) {
        end_.t = T::space;  // past the last token: like the end of a phrase
        end_.b = end_.e = s.size();
        end_.w = W::none;
    }

    void read() {
        for (std::size_t i = 0; i < toks_.size();) {
            start_ = toks_[i].b;
            // A word inside a longer name of the book is the name's (王国庆, 周一鸣), and
            // so is a word that runs across a name's edge (小周日常: 小周, not 周日).
            if (names_.holds(toks_[i].b, toks_[i].e) || names_.straddles(toks_[i].b, toks_[i].e)) {
                ++i;
                continue;
            }
            // 调到, 改到, 推迟到: the time after it replaces the one before.
            if (is(i, W::change) && changed_at == std::string_view::npos) changed_at = toks_[i].b;
            start_in_name_ = names_.covers(toks_[i].b, toks_[i].e);
            const bool had_date = date.has_value();
            Step step = rule(i);
            if (!had_date && date) {
                date_start_ = toks_[i].b;
                date_end_ = toks_[std::max(step.next, i + 1) - 1].e;
            }
            if (step.next > i) {
                if (step.time)
                    phrases.emplace_back(toks_[i].b, toks_[step.next - 1].e);
                else
                    classed.emplace_back(toks_[i].b, toks_[step.next - 1].e);
                i = step.next;
            } else {
                ++i;
            }
        }
        if (date || from_now || !clocks.empty()) phrases.insert(phrases.end(), periods.begin(), periods.end());
        account();
    }

private:
    Spans periods;
    std::size_t start_ = 0;         // where the rule being tried begins
    bool start_in_name_ = false;    // the rule begins on a name of the book (a contact called 周一)
    std::size_t date_start_ = 0;    // where the phrase of the date begins
    std::size_t date_end_ = 0;      // and ends
    bool date_replaced_ = false;    // by the date after a change of plan
    bool period_replaced_ = false;  // by the period after a change of plan

    static bool within(const Spans& spans, std::size_t b, std::size_t e) {
        return std::any_of(spans.begin(), spans.end(), [&](const auto& s) { return s.first <= b && e <= s.second; });
    }

    // Whether the token at i can belong to a time, so that it must be accounted for.
    bool time_like(std::size_t i) const {
        const Tok& t = at(i);
        if (t.t == T::word) {
            switch (t.w) {
                case W::day_rel:
                case W::weekday:
                case W::weekend:
                case W::festival:
                case W::year_rel:
                case W::unread:
                    return true;
                case W::cha: {
                    // 差一刻, 差5分 beside a clock
                    std::size_t k = skip_space(i + 1);
                    return is(k, W::quarter) || (numberish(k) && is(skip_space(k + 1), W::fen));
                }
                default:
                    return false;
            }
        }
        if (t.t == T::latin) {
            switch (t.w) {
                case W::e_day_rel:
                case W::e_weekday:
                case W::unread:  // Thanksgiving, Easter
                    return true;
                case W::e_end:
                    return t.value != 0;  // eod, eow
                case W::e_month_name: {
                    if (t.extra == 0) return true;
                    const Tok* prev = before(i);
                    return at(skip_space(i + 1)).t == T::digits || (prev && prev->t == T::digits);
                }
                default:
                    return false;
            }
        }
        if (t.t == T::decimal) {
            // "4.3" before a period word or a clock reads as a date or not at all
            if (t.ndigits > 2 || t.extra > 2) return false;
            // 下午3.30: a clock, read as one or not at all
            if (const Tok* prev = before(i); prev && is_tok(*prev, W::period) && t.extra == 2) return true;
            if (i > 0 && toks_[i - 1].e == t.b && toks_[i - 1].t == T::latin) return false;  // "v4.3"
            std::size_t k = skip_space(i + 1);
            // "版本2.3明天上线": before a day word a decimal is a number; "3.15前" is a date
            return is(k, W::period) || is(k, W::before) || (numberish(k) && is(skip_space(k + 1), W::dian));
        }
        if (t.t != T::digits && t.t != T::numeral) return false;
        if (hhmm(i)) return true;  // 周四1430
        if (t.t == T::digits && t.ndigits > 2) return false;
        // 上午9开会: an hour after a period word
        if (const Tok* p = before(i);
            p && is_tok(*p, W::period) && p->extra == 0 && t.value >= 0 && t.value <= 24 && hour_alone(i + 1))
            return true;
        std::size_t k = skip_space(i + 1);
        if (is(k, W::dian) || is(k, W::day_mark) || is(k, W::month) || is(k, W::e_ampm) || is(k, W::e_oclock))
            return true;
        if (is(k, W::ri) && t.t == T::digits) return true;
        // "12-1", "9-10": two hours or a month and a day, where no unit or noun follows
        if (t.t == T::digits && at(i + 1).t == T::dash && at(i + 1).b == t.e && at(i + 2).t == T::digits &&
            at(i + 2).ndigits <= 2 && at(i + 2).b == at(i + 1).e && t.value <= 24 && at(i + 2).value <= 31) {
            const std::size_t k = skip_space(i + 3);
            const Tok& after = at(k);
            const bool time_word_or_end = k >= toks_.size() || after.t == T::punct ||
                                          (after.t == T::latin && after.w != W::none && after.w != W::e_ampm);
            if (time_word_or_end) return before(i) == nullptr || before(i)->t != T::digits;
        }
        // "4ish": about an hour, not one we read
        if (t.t == T::digits && at(i + 1).t == T::latin && at(i + 1).b == t.e &&
            is_one_of(s_.substr(at(i + 1).b, at(i + 1).e - at(i + 1).b), about_suffixes))
            return true;
        // 15:30 (not the 1:1 of a one-to-one)
        if (t.t == T::digits && minutes_after_colon(i + 1) != 0) return true;
        if (t.t == T::digits && at(i + 1).t == T::punct && s_.substr(at(i + 1).b, 1) == "/" &&
            at(i + 2).t == T::digits && at(i + 2).ndigits <= 2)
            return true;
        // 周三四, 周四、五: a second weekday, one of two (周三四点 is Wednesday at four, read as such)
        if (i > 0 && t.t == T::numeral && t.e - t.b == 3 && t.value >= 1 && t.value <= 7 &&
            !starts_with_any(text_after(i), label_after)) {
            std::size_t w = i - 1;
            const std::string_view sep = s_.substr(toks_[w].b, toks_[w].e - toks_[w].b);
            if (w > 0 && (sep == "、" || sep == "或")) --w;
            if (is_tok(toks_[w], W::weekday) && toks_[w].e == toks_[w + 1].b) return true;
        }
        // 第一周, 第3天: a week or a day counted from some start the line does not give
        if ((t.t == T::numeral || t.t == T::digits) && before(i) != nullptr && is_tok(*before(i), W::ordinal) &&
            (is(k, W::week) || is(k, W::tian) || is(k, W::month_unit)))
            return true;
        // 下周3, 周3: a weekday written as a number
        const Tok* prev = before(i);
        return prev != nullptr && is_tok(*prev, W::week) && t.value >= 1 && t.value <= 7;
    }

    // Every time word must be inside a phrase read or classed as no time.
    void account() {
        for (std::size_t i = 0; i < toks_.size(); ++i) {
            const Tok& t = toks_[i];
            if (!time_like(i) && !other_of_a_time(i)) continue;
            if (names_.straddles(t.b, t.e)) continue;  // the name's (老周四个人)
            if (within(phrases, t.b, t.e) || within(classed, t.b, t.e) || within(periods, t.b, t.e)) continue;
            leftovers.emplace_back(t.b, t.e);
        }
    }
    // Whether the number at i is the first of two that a time was read from
    // (3、4点, 3或4点, 2 or 3pm): the line leaves the hour open.
    bool other_of_a_time(std::size_t i) const {
        if (!numberish(i)) return false;
        std::size_t k = skip_space(i + 1);
        const std::string_view after = text_after(i).substr(at(k).b - at(i).e);
        std::size_t m;
        if (after.starts_with("、") || after.starts_with("或者"))
            m = skip_space(k + (after.starts_with("或者") ? 2 : 1));
        else if (after.starts_with("或") || (at(k).t == T::latin && after.starts_with("or") && at(k).e - at(k).b == 2))
            m = skip_space(k + 1);
        else
            return false;
        return numberish(m) && within(phrases, at(m).b, at(m).e);
    }

    struct Step {
        std::size_t next = 0;
        bool time = false;
    };

    const Tok& at(std::size_t i) const { return i < toks_.size() ? toks_[i] : end_; }
    std::size_t skip_space(std::size_t i) const {
        while (i < toks_.size() && toks_[i].t == T::space) ++i;
        return i;
    }
    bool is(std::size_t i, W w) const { return at(i).w == w && (at(i).t == T::word || at(i).t == T::latin); }
    // A number of at most `digits` digits, or a Chinese numeral we read.
    std::optional<int> number(std::size_t i, int digits = 2) const {
        const Tok& t = at(i);
        if (t.t == T::digits && t.ndigits <= digits) return t.value;
        if (t.t == T::numeral && t.value >= 0) return t.value;
        return std::nullopt;
    }
    bool numberish(std::size_t i) const { return at(i).t == T::digits || at(i).t == T::numeral; }
    std::string_view text_before(std::size_t i) const { return s_.substr(0, at(i).b); }
    std::string_view text_after(std::size_t i) const { return s_.substr(at(i).e); }
    // The token before i, white space skipped; none at the start.
    const Tok* before(std::size_t i) const {
        while (i > 0) {
            --i;
            if (toks_[i].t != T::space) return &toks_[i];
        }
        return nullptr;
    }

    // Whether the text between two date phrases joins them as a range (周一至周三, Mon to Wed).
    bool joined_as_range(std::size_t b, std::size_t e) const {
        if (e <= b) return false;
        const std::string_view between = s_.substr(b, e - b);
        return std::any_of(range_words.begin(), range_words.end(),
                           [&](std::string_view w) { return between.find(w) != std::string_view::npos; });
    }

    void set_date(date::local_days day, int hour, Period implied = Period::none, bool today_word = false,
                  bool this_span = false) {
        const DateHit hit{day, hour, implied, today_word, this_span, past()};
        if (date && !date_replaced_ && changed_at != std::string_view::npos && start_ > changed_at &&
            date_start_ < changed_at) {
            // 例会从周一调到周二: the new day
            date = hit;
            date_replaced_ = true;
            second_date = std::string_view::npos;
            return;
        }
        if (!date && !from_now) {
            date = hit;
        } else if (date && date->past && !hit.past && !date_replaced_ &&
                   clauses_.of(start_) > clauses_.of(date_start_) && !tells_of_others(start_)) {
            // 昨天开会说了，周五交方案: a clause of the past does not give its day to the plan after it
            date = hit;
            date_replaced_ = true;
            date_start_ = start_;
        } else if (date && day != date->day && second_date == std::string_view::npos) {
            second_date = start_;  // another day: 明天（周二） is one
            // Two days in one clause, neither a range nor a name (周三周五下午练车): one of
            // two days, no time.
            if (!start_in_name_ && clauses_.of(start_) == clauses_.of(date_start_) &&
                !joined_as_range(date_end_, start_))
                unreadable = true;
        }
    }

    // Whether the clause at `at` begins with another person (他下周回国): news told with the past, no plan.
    bool tells_of_others(std::size_t at) const {
        const std::string_view clause = utf8::trim(s_.substr(clauses_.starts[clauses_.of(at)]));
        return starts_with_any(clause, others);
    }

    // The rules, tried in this order at each token, each with why it stands where it does.
    Step rule(std::size_t i) {
        using Rule = Step (Reader::*)(std::size_t);
        static constexpr Rule kRules[] = {
            // A number after the word of its quantity (利率3.5, 比分3:1) is that before any date or clock reads it.
            &Reader::quantity,
            // A frequency (每周三下午3点, every Monday) holds days and clocks that are no one time.
            &Reader::frequency,
            // A span from now (2小时后, 3天前) before dates and clocks, which would read its numbers and units.
            &Reader::span_zh,
            // "in 2 hours", "3 days ago", "3 weeks from now", for the same reason.
            &Reader::span_en,
            // A day counted from today (明天, the day after tomorrow): one word, or an English phrase.
            &Reader::relative_day,
            // A marker with its week or month (下周三, 下个月初) before the weekday alone takes its 周三.
            &Reader::week_or_month,
            // A weekday, the weekend or a part of the month alone (周三, 周末, 月底).
            &Reader::weekday_alone,
            // A festival on a day of the calendar (元旦), unless it stands for the days around it.
            &Reader::festival,
            // English dates (next Friday, end of the month) before English days read "next" or "end" wrongly.
            &Reader::english_date,
            // English days of the month (Apr 3, 3rd of April, the 20th) before clocks read their numbers.
            &Reader::english_day,
            // Numeric dates (12月20号, 2026-12-20, 4/3, 4.3下午) before clocks read their numbers as hours.
            &Reader::numeric_date,
            // Clocks with an optional end (下午3点半, 15:30, 9-10点, 2-3pm), after every date.
            &Reader::clock,
            // English clocks (at 10, noon, half past 3) after the clock rule has read "3pm" and "7:30".
            &Reader::english_clock,
            // A period word alone last: a clock or a date before it has taken the periods that are its own.
            &Reader::period_alone,
        };
        for (Rule r : kRules) {
            Step step = (this->*r)(i);
            if (step.next > i) return step;
        }
        return {i, false};
    }

    // ---- quantities: "利率3.5", "完成度2/5", "比分3:1", "版本2.3": a number after the word
    // of its quantity is that quantity, with its fraction, score or percent sign.
    Step quantity(std::size_t i) {
        const T t = at(i).t;
        if (t != T::digits && t != T::decimal && t != T::numeral) return {i, false};
        std::string before(utf8::trim(text_before(i)));
        if (before.size() > 24) before.erase(0, before.size() - 24);
        for (char& c : before) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!ends_with_any(before, quantity_before)) return {i, false};
        // a Latin word must end right there ("rate 3.5", not "separate 3.5")
        if (const Tok* prev = before_tok(i); prev && prev->t == T::latin) {
            std::string w(s_.substr(prev->b, prev->e - prev->b));
            for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!is_one_of(w, quantity_before)) return {i, false};
        }
        std::size_t j = i + 1;
        for (;;) {
            const Tok& sep = at(j);
            const std::string_view c = s_.substr(sep.b, sep.e - sep.b);
            const bool joins = sep.t == T::colon || sep.t == T::dash || (sep.t == T::punct && c == "/");
            if (joins && (at(j + 1).t == T::digits || at(j + 1).t == T::decimal) && at(j + 1).b == sep.e) {
                j += 2;
                continue;
            }
            if (sep.t == T::punct && c == "%") ++j;
            break;
        }
        return {j, false};
    }
    const Tok* before_tok(std::size_t i) const { return before(i); }

    // ---- spans: "2小时15分钟后", "一个半小时后", "3天前", "in 2 hours", "3 days ago"

    struct Amount {
        long minutes = 0, days = 0, months = 0;
        bool any = false, bad = false, day_unit = false;
        Unit last = u_minute;
        void add(int count, bool half, Unit unit) {
            any = true;
            last = unit;
            switch (unit) {
                case u_minute:
                    if (half) bad = true;
                    minutes += count;
                    break;
                case u_hour:
                    minutes += 60L * count + (half ? 30 : 0);
                    break;
                case u_day:
                    day_unit = true;
                    days += count;
                    if (half) minutes += 12 * 60;
                    break;
                case u_week:
                    days += 7L * count;
                    if (half) bad = true;
                    break;
                case u_month:
                    months += count;
                    if (half) days += 15;
                    break;
                case u_year:
                    months += 12L * count;
                    if (half) months += 6;
                    break;
            }
        }
    };

    Step spend(std::size_t next, const Amount& amount, bool past) {
        constexpr long kMax = 9999L * 24 * 60;
        if (amount.bad || amount.minutes > kMax || amount.days > 9999 || amount.months > 1200) {
            unreadable = true;
            return {next, true};
        }
        const int sign = past ? -1 : 1;
        if (date || from_now) return {next, true};
        if (amount.minutes != 0) {
            from_now =
                std::chrono::minutes{sign * (amount.minutes + amount.days * 24 * 60 + amount.months * 30 * 24 * 60)};
            return {next, true};
        }
        date::local_days day = ctx_.today + date::days{sign * amount.days};
        if (amount.months != 0) {
            // Calendar months; the 31st of a month without one is that month's last day.
            date::year_month_day ymd{day};
            auto ym = date::year_month{ymd.year(), ymd.month()} + date::months{sign * amount.months};
            auto last = date::year_month_day_last{ym.year(), date::month_day_last{ym.month()}}.day();
            day = date::local_days{date::year_month_day{ym.year(), ym.month(), ymd.day() > last ? last : ymd.day()}};
        }
        // Days from today keep the hour of now; weeks, months and years begin in the morning.
        set_date(day, amount.day_unit ? ctx_.hour : kMorning);
        return {next, true};
    }

    Step span_zh(std::size_t i) {
        // 一点五小时: the number after 点 is a decimal's, not a count of its own.
        if (i >= 2 && is(i - 1, W::dian) && numberish(i - 2)) return {i, false};
        Amount amount;
        std::size_t j = i;
        for (;;) {
            std::size_t k = j;
            int count = 0;
            bool half = false;
            if (is(k, W::quarter) && at(k + 1).t == T::other && s_.substr(at(k + 1).b).starts_with("钟")) {
                // 一刻钟, 三刻钟
                amount.add(at(k).value, false, u_minute);
                j = skip_space(k + 2);
                if (!numberish(j) && !is(j, W::half)) break;
                continue;
            }
            if (is(k, W::half)) {
                half = true;
                ++k;
            } else if (numberish(k)) {
                auto n = number(k, 4);
                if (!n) return {i, false};
                count = *n;
                ++k;
            } else {
                break;
            }
            k = skip_space(k);
            if (is(k, W::ge)) ++k;
            if (!half && is(k, W::half)) {  // 一个半小时
                half = true;
                ++k;
            }
            Unit unit;
            switch (at(k).t == T::word ? at(k).w : W::none) {
                case W::hour_unit:
                    unit = u_hour;
                    break;
                case W::minute_unit:
                case W::fen:
                    unit = u_minute;
                    break;
                case W::tian:
                case W::ri:
                    unit = u_day;
                    break;
                case W::week:
                    unit = u_week;
                    break;
                case W::month_unit:
                    unit = u_month;
                    break;
                case W::year:
                    unit = u_year;
                    break;
                default:
                    if (!amount.any) return {i, false};
                    goto done;
            }
            ++k;
            if (!half && is(k, W::half)) {  // 一天半
                half = true;
                ++k;
            }
            amount.add(count, half, unit);
            j = k;
            if (!numberish(skip_space(j)) && !is(skip_space(j), W::half)) break;
            j = skip_space(j);
        }
    done:
        if (!amount.any) return {i, false};
        j = skip_space(j);
        if (is(j, W::after)) return spend(j + 1, amount, false);
        if (is(j, W::before)) return spend(j + 1, amount, true);
        return {i, false};  // a length of time ("开会2小时") is no time
    }

    // One "2 hours", "an hour", "half an hour" at i; the token after it, or i.
    std::size_t english_amount(std::size_t i, Amount& amount) const {
        int count = 0;
        bool half = false;
        std::size_t k = i;
        if (at(k).t == T::digits && at(k).ndigits <= 4) {
            count = at(k).value;
            ++k;
        } else if (is(k, W::e_a) || is(k, W::e_numword)) {
            count = is(k, W::e_a) ? 1 : at(k).value;
            ++k;
        } else if (is(k, W::e_half)) {
            half = true;
            k = skip_space(k + 1);
            if (!is(k, W::e_a)) return i;
            ++k;
        } else {
            return i;
        }
        k = skip_space(k);
        Unit unit;
        if (is(k, W::e_unit))
            unit = static_cast<Unit>(at(k).value);
        else if (is(k, W::e_week))
            unit = u_week;
        else if (is(k, W::e_month))
            unit = u_month;
        else if (is(k, W::e_day))
            unit = u_day;
        else
            return i;
        amount.add(count, half, unit);
        return k + 1;
    }

    Step span_en(std::size_t i) {
        Amount amount;
        if (is(i, W::e_in)) {
            std::size_t k = english_amount(skip_space(i + 1), amount);
            if (!amount.any) return {i, false};
            for (;;) {
                std::size_t m = skip_space(k);
                if (is(m, W::e_and)) {
                    m = skip_space(m + 1);
                    // "an hour and a half"
                    if (is(m, W::e_a) && is(skip_space(m + 1), W::e_half)) {
                        amount.add(0, true, amount.last);
                        k = skip_space(m + 1) + 1;
                        break;
                    }
                }
                std::size_t more = english_amount(m, amount);
                if (more == m) break;
                k = more;
            }
            return spend(k, amount, false);
        }
        std::size_t k = english_amount(i, amount);
        if (!amount.any) return {i, false};
        std::size_t m = skip_space(k);
        if (is(m, W::e_ago)) return spend(m + 1, amount, true);
        // "3 weeks from now", "2 days from tomorrow"
        if (is(m, W::e_from)) {
            const std::size_t n = skip_space(m + 1);
            if (is(n, W::e_now)) return spend(n + 1, amount, false);
            if (is(n, W::e_day_rel) && at(n).value >= 0 && at(n).extra == 0 && amount.minutes == 0) {
                amount.days += at(n).value;
                amount.day_unit = true;
                return spend(n + 1, amount, false);
            }
        }
        return {i, false};
    }

    // ---- dates

    Step relative_day(std::size_t i) {
        if (is(i, W::day_rel) || is(i, W::e_day_rel)) {
            const Tok& t = at(i);
            // 今天辛苦了，明天上午10点继续: a courtesy about the day, not its plan
            for (std::string_view w : day_courtesies) {
                const std::string_view after = text_after(i);
                if (after.starts_with(w) && clause_break(after.substr(w.size()))) return {i + 1, false};
            }
            set_date(ctx_.today + date::days{t.value}, ctx_.hour, static_cast<Period>(t.extra),
                     t.value == 0 && t.extra == 0);
            return {i + 1, true};
        }
        // "the day after tomorrow", "day before yesterday"
        if (is(i, W::e_day)) {
            std::size_t k = skip_space(i + 1);
            const bool after = is(k, W::e_after);
            if (!after && !is(k, W::e_before)) return {i, false};
            std::size_t m = skip_space(k + 1);
            if (!is(m, W::e_day_rel) || at(m).value != (after ? 1 : -1)) return {i, false};
            set_date(ctx_.today + date::days{after ? 2 : -2}, ctx_.hour);
            return {m + 1, true};
        }
        return {i, false};
    }

    // This week's weekend: today when it is one; the last one for a line that tells of the past.
    void weekend(int weeks) {
        const auto monday = week_start(ctx_.today);
        if (weeks != 0) {
            set_date(monday + date::days{7 * weeks + 5}, kMorning);
            return;
        }
        const int dow = monday_based(date::weekday{ctx_.today});
        if (dow >= 5)
            set_date(ctx_.today, ctx_.hour);
        else if (past())
            set_date(monday - date::days{2}, kMorning);
        else
            set_date(monday + date::days{5}, kMorning);
    }

    // A day of this week or month (这周三, 本月底): today keeps the hour of now, as 今天 does.
    void this_date(date::local_days day) {
        set_date(day, day == ctx_.today ? ctx_.hour : kMorning, Period::none, false, true);
    }
    void week_date(int weeks, date::local_days day) {
        if (weeks == 0)
            this_date(day);
        else
            set_date(day, kMorning);
    }

    // "下周三", "下下周", "上个月3号", "下个月初", "这周末", "本月底".
    Step week_or_month(std::size_t i) {
        if (!is(i, W::marker)) return {i, false};
        std::size_t j = i + 1;
        // 下 周五, as a voice engine spaces it
        if (at(j).t == T::space && (is(j + 1, W::weekday) || is(j + 1, W::week) || is(j + 1, W::weekend))) ++j;
        auto names_a_time = [&](std::size_t k) {
            return is(k, W::week) || is(k, W::weekday) || is(k, W::weekend) || is(k, W::month) || is(k, W::month_unit);
        };
        if (is(j, W::marker)) {
            // 下下下周: more than a phrase we read.
            if (names_a_time(j + 1)) {
                unreadable = true;
                return {j + 2, true};
            }
            return {i, false};
        }
        const int v = at(i).value;
        const auto monday = week_start(ctx_.today);
        if (is(j, W::weekday)) {
            week_date(v, monday + date::days{7 * v + at(j).value});
            return {j + 1, true};
        }
        if (is(j, W::weekend)) {
            weekend(v);
            return {j + 1, true};
        }
        if (is(j, W::week)) {
            // 下周3, 下周 五: the weekday after the week, as a digit or apart
            if (auto d = weekday_number(skip_space(j + 1))) {
                week_date(v, monday + date::days{7 * v + *d});
                return {skip_space(j + 1) + 1, true};
            }
            if (v != 0) set_date(ctx_.today + date::days{7 * v}, kMorning);
            return {j + 1, true};
        }
        if (is(j, W::month) || is(j, W::month_unit)) {
            const auto ym = month_of(ctx_.today) + date::months{v};
            std::size_t k = j + 1;
            if (numberish(k) && (is(k + 1, W::day_mark) || is(k + 1, W::ri))) {
                auto n = number(k);
                auto d = n ? day_in(ym, *n) : std::nullopt;
                if (!d)
                    unreadable = true;
                else
                    week_date(v, *d);
                return {k + 2, true};
            }
            if (is(k, W::month_part)) {
                week_date(v, *day_in(ym, at(k).value, at(k).value == 31));
                return {k + 1, true};
            }
            if (v != 0) set_date(ctx_.today + date::days{30 * v}, kMorning);
            return {j + 1, true};
        }
        return {i, false};
    }

    void weekday_date(int target) {
        // 1月5日（周二）: the weekday of the date already read is that day, not another
        if (date && monday_based(date::weekday{date->day}) == target) return;
        set_date(past() ? weekday_back(ctx_.today, target) : weekday_ahead(ctx_.today, target), kMorning);
    }

    // A weekday written as a number after 周 (周3, 下周 五): Monday 0 .. Sunday 6.
    std::optional<int> weekday_number(std::size_t k) const {
        const Tok& t = at(k);
        if (t.t == T::digits && t.ndigits == 1 && t.value >= 1 && t.value <= 7) return t.value - 1;
        if (t.t == T::numeral && t.e - t.b == 3 && t.value >= 1 && t.value <= 6) return t.value - 1;
        if (is(k, W::ri) || is(k, W::tian)) return 6;
        return std::nullopt;
    }

    // "每周一次", "一周两次", "两周一次", "每天", "每周一": a frequency, no one time.
    // "every Monday 9am", "each Friday", "every 2 weeks", "every day at 8": a frequency with its own clock.
    Step english_frequency(std::size_t i) {
        if (!is(i, W::e_every)) return {i, false};
        std::size_t k = skip_space(i + 1);
        if (at(k).t == T::digits || is(k, W::e_numword) || is(k, W::e_a)) k = skip_space(k + 1);
        if (!(is(k, W::e_weekday) || is(k, W::e_weekday_abbr) || is(k, W::e_day) || is(k, W::e_week) ||
              is(k, W::e_month) || is(k, W::e_period) || is(k, W::e_unit) || is(k, W::e_weekend)))
            return {i, false};
        std::size_t end = k + 1;
        // "every 2 weeks on Friday"
        if (std::size_t m = skip_space(end); is(m, W::e_on) || is(m, W::e_weekday) || is(m, W::e_weekday_abbr)) {
            const std::size_t d = is(m, W::e_on) ? skip_space(m + 1) : m;
            if (is(d, W::e_weekday) || is(d, W::e_weekday_abbr)) end = d + 1;
        }
        if (std::size_t m = skip_space(end); is(m, W::e_period)) end = m + 1;
        std::size_t m = skip_space(end);
        const bool at_word = is(m, W::e_at);
        if (at_word) m = skip_space(m + 1);
        if (is(m, W::e_noon) || is(m, W::e_midnight))
            end = m + 1;
        else if (auto a = atom(m); a && (!a->bare || at_word))
            end = a->next;
        return {end, false};
    }

    Step frequency(std::size_t i) {
        if (Step step = english_frequency(i); step.next > i) return step;
        std::size_t k = i;
        const bool every = is(i, W::every);
        if (every) {
            k = skip_space(i + 1);
            if (numberish(k)) k = skip_space(k + 1);
            if (is(k, W::ge)) ++k;
        } else if (!numberish(i)) {
            return {i, false};
        } else {
            k = i + 1;
            if (is(k, W::ge)) ++k;
        }
        auto unit = [&](std::size_t u) {
            return is(u, W::week) || is(u, W::weekday) || is(u, W::tian) || is(u, W::ri) || is(u, W::month) ||
                   is(u, W::month_unit) || is(u, W::year) || is(u, W::hour_unit) || is(u, W::weekend) ||
                   (every && (is(u, W::period) || is(u, W::day_rel)));
        };
        if (!unit(k)) return {i, false};
        std::size_t end = k + 1;
        std::size_t m = skip_space(end);
        if (numberish(m) && is(skip_space(m + 1), W::times)) end = skip_space(m + 1) + 1;
        // 一周一次: the numeral of 周一 is the count
        else if (is(k, W::weekday) && is(m, W::times))
            end = m + 1;
        else if (!every)
            return {i, false};
        if (every && is(end, W::weekday)) ++end;  // 每周 一
        if (every) {
            // The day and the clock of a frequency are its own: 每个月15号, 每周三下午3点, 每天早上,
            // 每天早晚8点.
            std::size_t d = skip_space(end);
            if (numberish(d) && (is(d + 1, W::day_mark) || is(d + 1, W::ri))) end = d + 2;
            for (std::size_t c = skip_space(end);; c = skip_space(c + 1)) {
                if (auto a = atom(c); a && !a->bare) {
                    end = a->next;
                    // 每天晚上8点到9点
                    if (std::size_t r = skip_space(end); at(r).t == T::dash || is(r, W::range))
                        if (auto b = atom(skip_space(r + 1)); b && !b->bare) end = b->next;
                    break;
                }
                if (!is(c, W::period)) break;
                end = c + 1;
            }
            // 周一到周五每天: the days of the range are the frequency's, no one day
            if (date && second_date != std::string_view::npos && clauses_.of(start_) == clauses_.of(date_start_))
                unreadable = true;
        }
        return {end, false};
    }

    // "元旦", "圣诞节": festivals on a day of the calendar; this year's while
    // ahead (or today), else next year's; the last one for a line of the past.
    Step festival(std::size_t i) {
        if (!is(i, W::festival)) return {i, false};
        const Tok& t = at(i);
        if (t.extra != 0 || t.value == 0) return {i, false};  // the lunar calendar: not read
        // 元旦放假前, 国庆节前, 五一后: the days around a holiday, not one we read
        const std::string_view after = text_after(i);
        if (starts_with_any(after, holiday_days)) return {i, false};
        if (t.value == 1001 || t.value == 501) {
            if (starts_with_any(after, around_a_holiday)) return {i, false};
        }
        month_day(t.value / 100, t.value % 100, false, std::nullopt);
        return {i + 1, true};
    }

    // "周三", "星期天", "周末", "月底".
    Step weekday_alone(std::size_t i) {
        if (is(i, W::week) && at(i + 1).t != T::space) {
            if (auto d = weekday_number(i + 1); d && !is(i + 1, W::tian) && !is(i + 1, W::ri)) {
                weekday_date(*d);
                return {i + 2, true};
            }
        }
        if (is(i, W::weekday)) {
            weekday_date(at(i).value);
            return {i + 1, true};
        }
        if (is(i, W::weekend)) {
            weekend(0);
            return {i + 1, true};
        }
        if (is(i, W::month) && is(i + 1, W::month_part)) {
            // 月初, 月中, 月底: the next such day, today included.
            const int part = at(i + 1).value;
            auto ym = month_of(ctx_.today);
            for (int k = 0; k < 2; ++k, ym += date::months{1}) {
                auto d = day_in(ym, part, part == 31);
                if (d && *d >= ctx_.today) {
                    set_date(*d, *d == ctx_.today ? ctx_.hour : kMorning);
                    break;
                }
            }
            return {i + 2, true};
        }
        return {i, false};
    }

    // "end of the month", "by end of next month"; the end of a week or a day is not read.
    Step end_of(std::size_t i) {
        if (!is(i, W::e_end)) return {i, false};
        if (at(i).value == 2) {
            // EOD: the close of the working day the line names (of today without one)
            ClockPhrase phrase;
            phrase.start.hour = 18;
            phrase.start.colon = true;
            phrase.b = at(i).b;
            phrase.e = at(i).e;
            clocks.push_back(phrase);
            return {i + 1, true};
        }
        if (at(i).value != 0) {  // eow
            unreadable = true;
            return {i + 1, true};
        }
        std::size_t k = skip_space(i + 1);
        if (!is(k, W::e_of)) return {i, false};
        k = skip_space(k + 1);
        if (is(k, W::e_the)) k = skip_space(k + 1);
        int v = 0;
        if (is(k, W::e_marker)) {
            v = at(k).value;
            k = skip_space(k + 1);
        }
        if (is(k, W::e_month) && v >= -1 && v <= 1) {
            const auto ym = month_of(ctx_.today) + date::months{v};
            const auto last = *day_in(ym, 31, true);
            set_date(last, last == ctx_.today ? ctx_.hour : kMorning);
            return {k + 1, true};
        }
        if (is(k, W::e_month) || is(k, W::e_week) || is(k, W::e_day) || is(k, W::e_day_rel) || is(k, W::e_weekday) ||
            (is(k, W::e_unit) && at(k).value == u_year)) {
            unreadable = true;
            return {k + 1, true};
        }
        return {i, false};
    }

    // "next Friday", "last week", "this weekend", "this morning", "on Mon.", "Friday".
    Step english_date(std::size_t i) {
        if (Step step = end_of(i); step.next > i) return step;
        // "New Year's Eve", "Christmas Eve"
        if (at(i).t == T::latin && at(i).e - at(i).b == 3) {
            std::string w(s_.substr(at(i).b, 3)), lead(utf8::trim(text_before(i)));
            for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (char& c : lead) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (w == "eve" && (lead.ends_with("new year's") || lead.ends_with("new years"))) {
                month_day(12, 31, false, std::nullopt);
                return {i + 1, true};
            }
            if (w == "eve" && lead.ends_with("christmas")) {
                month_day(12, 24, false, std::nullopt);
                return {i + 1, true};
            }
        }
        if (is(i, W::e_marker)) {
            const int v = at(i).value;
            std::size_t k = skip_space(i + 1);
            const auto monday = week_start(ctx_.today);
            if (is(k, W::e_weekday) || is(k, W::e_weekday_abbr)) {
                const int target = at(k).value;
                if (v == 1)
                    set_date(monday + date::days{7 + target}, kMorning);
                else if (v == -1) {
                    auto d = weekday_back(ctx_.today, target);
                    set_date(d == ctx_.today ? d - date::days{7} : d, kMorning);
                } else if (v == 2)
                    set_date(weekday_ahead(ctx_.today, target), kMorning);
                else
                    this_date(monday + date::days{target});
                return {k + 1, true};
            }
            if (is(k, W::e_week)) {
                if (v == 1 || v == -1) set_date(ctx_.today + date::days{7 * v}, kMorning);
                return {k + 1, true};
            }
            if (is(k, W::e_month)) {
                // "next month on the 5th": that day of the month
                std::size_t d = skip_space(k + 1);
                if (is(d, W::e_on)) d = skip_space(d + 1);
                if (is(d, W::e_the)) d = skip_space(d + 1);
                if (at(d).t == T::digits && at(d).ndigits <= 2 && ordinal_end(d) == d + 2 && v >= -1 && v <= 1) {
                    auto day = day_in(month_of(ctx_.today) + date::months{v}, at(d).value);
                    if (!day)
                        unreadable = true;
                    else
                        week_date(v, *day);
                    return {d + 2, true};
                }
                if (v == 1 || v == -1) set_date(ctx_.today + date::days{30 * v}, kMorning);
                return {k + 1, true};
            }
            if (is(k, W::e_weekend)) {
                weekend(v == 2 ? 0 : v);
                return {k + 1, true};
            }
            if (v == 0 && is(k, W::e_period)) {
                set_date(ctx_.today, ctx_.hour, static_cast<Period>(at(k).value));
                return {k + 1, true};
            }
            return {i, false};
        }
        if (is(i, W::e_weekday)) {
            // "the Tuesday after next": that day of the week after next
            if (const std::size_t a = skip_space(i + 1), n = skip_space(a + 1);
                is(a, W::e_after) && is(n, W::e_marker) && at(n).value == 1) {
                set_date(week_start(ctx_.today) + date::days{14 + at(i).value}, kMorning);
                return {n + 1, true};
            }
            weekday_date(at(i).value);
            return {i + 1, true};
        }
        if (is(i, W::e_weekday_abbr)) {
            // "sat", "sun", "wed" are words and names too ("Sun Li"): an
            // abbreviation counts with a full stop ("Mon."), after "on" or
            // "by", or right before a time ("Fri 4pm").
            const Tok* prev = before(i);
            const bool marked = prev && (is_tok(*prev, W::e_on) || is_tok(*prev, W::e_by));
            // or right before a time of day ("Thurs noon", "Fri at 4", "Sat morning")
            const std::size_t n = skip_space(i + 1);
            const bool timed = at(n).t == T::digits || is(n, W::e_noon) || is(n, W::e_midnight) || is(n, W::e_period) ||
                               is(n, W::e_at);
            if (at(i).dotted || marked || timed) {
                weekday_date(at(i).value);
                return {i + 1, true};
            }
        }
        return {i, false};
    }
    static bool is_tok(const Tok& t, W w) { return t.w == w && (t.t == T::word || t.t == T::latin); }

    // "3rd", "20th": the token after the number at k when it is an ordinal's ending, else k + 1.
    std::size_t ordinal_end(std::size_t k) const {
        const Tok& n = at(k + 1);
        if (n.t != T::latin || n.b != at(k).e) return k + 1;
        std::string w(s_.substr(n.b, n.e - n.b));
        for (char& c : w) c = static_cast<char>(c | 0x20);
        return is_one_of(w, ordinal_endings) ? k + 2 : k + 1;
    }

    // "Apr 3", "April 3rd", "3 April", "3rd of April", "the 20th", "on the 20th".
    Step english_day(std::size_t i) {
        if (is(i, W::e_month_name)) {
            std::size_t k = skip_space(i + 1);
            if (at(k).t != T::digits || at(k).ndigits > 2) return {i, false};
            std::size_t end = ordinal_end(k);
            // the number of a Chinese date or clock after it is not the month's day ("April 5月19号")
            if (at(end).t == T::digits || at(end).t == T::colon || at(end).t == T::word || at(end).t == T::other)
                return {i, false};
            month_day(at(i).value, at(k).value, false, std::nullopt);
            return {end, true};
        }
        if (at(i).t == T::digits && at(i).ndigits <= 2) {
            std::size_t end = ordinal_end(i);
            std::size_t m = skip_space(end);
            if (is(m, W::e_of)) m = skip_space(m + 1);
            if (is(m, W::e_month_name)) {
                month_day(at(m).value, at(i).value, false, std::nullopt);
                return {m + 1, true};
            }
            // "the 20th": a day of the month with its ordinal ending after "the" or "on"
            const Tok* prev = before(i);
            if (end == i + 2 && prev && (is_tok(*prev, W::e_the) || is_tok(*prev, W::e_on))) {
                if (at(i).value < 1 || at(i).value > 31) return {i, false};
                day_alone(at(i).value);
                return {end, true};
            }
        }
        return {i, false};
    }

    // A day of the month alone: this month while it is still ahead, else the next month that has it;
    // the last one for a line that tells of the past.
    void day_alone(int n) {
        auto ym = month_of(ctx_.today);
        const int today = day_of_month(ctx_.today);
        if (past()) {
            if (n > today) ym -= date::months{1};
            for (int k = 0; k < 12; ++k, ym -= date::months{1})
                if (auto d = day_in(ym, n)) return set_date(*d, kMorning);
        } else {
            if (today >= n) ym += date::months{1};
            for (int k = 0; k < 12; ++k, ym += date::months{1})
                if (auto d = day_in(ym, n)) return set_date(*d, kMorning);
        }
        unreadable = true;
    }

    // A month and a day: this year, or next year once the date has passed; the last one that has
    // passed for a line that tells of the past.
    void month_day(int month, int n, bool last, std::optional<int> year) {
        if (month < 1 || month > 12) {
            unreadable = true;
            return;
        }
        const date::year this_year = date::year_month_day{ctx_.today}.year();
        if (year) {
            auto d = day_in({date::year{*year}, date::month{static_cast<unsigned>(month)}}, n, last);
            if (!d)
                unreadable = true;
            else
                set_date(*d, kMorning);
            return;
        }
        for (int add = 0; add <= 4; ++add) {
            const date::year y = this_year + date::years{past() ? -add : add};
            auto d = day_in({y, date::month{static_cast<unsigned>(month)}}, n, last);
            if (d && (past() ? *d <= ctx_.today : *d >= ctx_.today)) return set_date(*d, kMorning);
        }
        unreadable = true;
    }

    // A year written digit by digit in Chinese numerals (二〇二八), or none.
    std::optional<int> numeral_year(std::size_t i) const {
        if (at(i).t != T::numeral) return std::nullopt;
        static constexpr std::u32string_view kDigits = U"〇一二三四五六七八九";
        int year = 0, n = 0;
        for (std::size_t k = at(i).b; k < at(i).e; ++n) {
            const utf8::Char c = utf8::decode(s_, k);
            auto d = kDigits.find(c.cp);
            if (c.cp == U'零') d = 0;
            if (d == std::u32string_view::npos) return std::nullopt;
            year = year * 10 + static_cast<int>(d);
            k += c.len;
        }
        if (n != 4) return std::nullopt;
        return year;
    }

    // Whether the number at i is a label by what comes before it: 第2号, A3号, #3号, 会议室3号.
    bool labelled_before(std::size_t i) const {
        const Tok* prev = before(i);
        if (prev && is_tok(*prev, W::ordinal)) return true;
        if (i > 0 && toks_[i - 1].e == at(i).b) {
            if (toks_[i - 1].t == T::latin) return true;
            if (toks_[i - 1].t == T::punct && s_[toks_[i - 1].b] == '#') return true;
        }
        std::string_view b = text_before(i);
        return ends_with_any(b, label_before);
    }

    // Whether the 号 or 日 at k labels the noun after it ("5号电池", "8号门"):
    // a day of the month is followed by a time or period word, 前/后, a
    // verb of meeting or doing, punctuation or the end.
    bool labels_a_noun(std::size_t k) const {
        const std::string_view after = text_after(k);
        if (starts_with_any(after, label_after)) return true;
        if (after.empty()) return false;
        const utf8::Char c = utf8::decode(after, 0);
        if (is_numeral(c.cp)) return false;
        if (c.cp < 0x80 || utf8::is_white_space(c.cp) || u_ispunct(static_cast<UChar32>(c.cp))) return false;
        if (!starts_with_any(after, day_followers)) return true;
        // A verb of one character may begin the noun itself (3号体育馆, 2号出站口,
        // 5号取件柜): the place's word then ends its third character.
        if (std::any_of(day_followers.begin(), day_followers.end(),
                        [&](std::string_view w) { return w.size() > c.len && after.starts_with(w); }))
            return false;
        if (!starts_with_any(after, verbs_that_begin_nouns)) return false;
        std::string_view rest = after;
        for (int n = 0; n < 2; ++n) {
            const utf8::Char d = utf8::decode(rest, 0);
            rest.remove_prefix(d.len);
            if (rest.empty() || starts_with_any(rest, ways) || starts_with_any(rest, person_before)) return false;
            const utf8::Char e = utf8::decode(rest, 0);
            if (e.cp < 0x80 || u_ispunct(static_cast<UChar32>(e.cp)) || utf8::is_white_space(e.cp)) return false;
        }
        return starts_with_any(rest, label_after);
    }

    // "20-25号", "20到25日" at i: the first day (0 when the two are no range of days of a month) and the
    // token after 号; none when i begins no such range.
    std::optional<std::pair<int, std::size_t>> day_range(std::size_t i) const {
        if (!numberish(i) || !(at(i + 1).t == T::dash || is(i + 1, W::range)) || !numberish(i + 2)) return std::nullopt;
        if (!is(i + 3, W::day_mark) && !(is(i + 3, W::ri) && at(i + 2).t == T::digits)) return std::nullopt;
        auto first = number(i), last = number(i + 2);
        const bool ok = first && last && *first >= 1 && *first < *last && *last <= 31;
        return std::pair{ok ? *first : 0, i + 4};
    }

    // "12月20号", "2027年1月3日", "3月底", "2026-12-20", "20号"; a number that labels a room,
    // a line or a gate ("8号包间", "5号线", "A3号口") is read as that and gives no day.
    Step numeric_date(std::size_t i) {
        std::optional<int> year;
        std::size_t j = i;
        if (is(i, W::year_rel)) {
            // 明年3月5号: the year's month and day, or nothing read
            j = skip_space(i + 1);
            if (!numberish(j)) {
                const int y = static_cast<int>(date::year_month_day{ctx_.today}.year()) + at(i).value;
                // 明年五一: the festival of that year
                if (is(j, W::festival) && at(j).extra == 0 && at(j).value != 0) {
                    month_day(at(j).value / 100, at(j).value % 100, false, y);
                    return {j + 1, true};
                }
                // 明年预算: a year alone names no day; 明年春节 is a day we do not read
                if (time_like(j) || is(j, W::month)) return {i, false};
                return {i + 1, false};
            }
            if (!is(skip_space(j + 1), W::month)) return {i, false};
            year = static_cast<int>(date::year_month_day{ctx_.today}.year()) + at(i).value;
        }
        if (at(i).t == T::decimal && time_like(i)) {
            // 4.3下午3点, 12.25晚上: month and day
            const Tok& t = at(i);
            month_day(t.value, t.extra == 2 ? t.minutes : s_[t.e - 1] - '0', false, std::nullopt);
            return {i + 1, true};
        }
        if (!numberish(j)) return {i, false};
        if (at(i).t == T::digits && at(i).ndigits <= 2 && at(i + 1).t == T::punct && s_.substr(at(i + 1).b, 1) == "/" &&
            at(i + 2).t == T::digits && at(i + 2).ndigits <= 2 && at(i + 3).t != T::digits &&
            !(at(i + 3).t == T::punct && s_.substr(at(i + 3).b, 1) == "/")) {
            // 4/3: month and day
            month_day(at(i).value, at(i + 2).value, false, std::nullopt);
            return {i + 3, true};
        }
        if (auto y = numeral_year(i); y && is(i + 1, W::year)) {
            // 二〇二八年五月十日
            year = *y;
            j = skip_space(i + 2);
            if (!numberish(j)) return {i, false};
        } else if (at(i).t == T::digits && at(i).ndigits == 4) {
            // 2026-12-20, 2026/12/20
            auto sep = [&](std::size_t k) {
                return at(k).t == T::dash || (at(k).t == T::punct && s_.substr(at(k).b, 1) == "/");
            };
            if (sep(i + 1) && at(i + 2).t == T::digits && at(i + 2).ndigits <= 2 && sep(i + 3) &&
                at(i + 4).t == T::digits && at(i + 4).ndigits <= 2 && at(i + 5).t != T::digits) {
                month_day(at(i + 2).value, at(i + 4).value, false, at(i).value);
                return {i + 5, true};
            }
            if (!is(i + 1, W::year)) return {i, false};
            year = at(i).value;
            j = skip_space(i + 2);
            if (!numberish(j)) return {i + 2, false};
        }
        if (numberish(j) && is(skip_space(j + 1), W::month)) {
            std::size_t k = skip_space(j + 1);
            auto month = number(j);
            std::size_t d = skip_space(k + 1);
            if (auto range = day_range(d)) {
                // 12月20-25日: from the first day
                if (!month || !range->first)
                    unreadable = true;
                else
                    month_day(*month, range->first, false, year);
                return {range->second, true};
            }
            if (numberish(d) && (is(d + 1, W::day_mark) || is(d + 1, W::ri))) {
                auto n = number(d);
                if (!month || !n)
                    unreadable = true;
                else
                    month_day(*month, *n, false, year);
                return {d + 2, true};
            }
            if (is(d, W::month_part) && month) {
                month_day(*month, at(d).value, at(d).value == 31, year);
                return {d + 1, true};
            }
            return {i, false};  // a month alone ("3月后") is a time word left unread
        }
        if (year) return {j, false};
        if (auto range = day_range(i)) {
            // 20-25号, 20到25号: from the first day, unless the days label a noun (3-5号楼)
            if (labels_a_noun(range->second - 1) || labelled_before(i)) {
                classed.emplace_back(at(i).b, at(range->second - 1).e);
                return {range->second, false};
            }
            if (range->first == 0) {
                unreadable = true;
                return {range->second, true};
            }
            day_alone(range->first);
            return {range->second, true};
        }
        // A day alone.
        const bool hao = is(i + 1, W::day_mark);
        const bool ri = is(i + 1, W::ri) && at(i).t == T::digits;
        if (!hao && !ri) return {i, false};
        if (labels_a_noun(i + 1) || labelled_before(i) || (at(i).t == T::digits && at(i).ndigits > 2)) {
            classed.emplace_back(at(i).b, at(i + 1).e);
            return {i + 2, false};
        }
        auto n = number(i);
        if (!n || *n < 1 || *n > 31) {
            unreadable = true;
            return {i + 2, true};
        }
        day_alone(*n);
        return {i + 2, true};
    }

    // ---- clocks

    bool after_day_word(std::size_t i) const {
        const Tok* prev = before(i);
        if (!prev) return false;
        return is_tok(*prev, W::day_rel) || is_tok(*prev, W::weekday) || is_tok(*prev, W::weekend) ||
               is_tok(*prev, W::day_mark) || is_tok(*prev, W::ri) || is_tok(*prev, W::tian);
    }

    std::optional<Atom> atom(std::size_t i) const {
        Atom a;
        std::size_t j = i;
        if (is(j, W::period)) {
            a.period = static_cast<Period>(at(j).value);
            j = skip_space(j + 1);
        }
        // 差一刻3点, 差5分3点: minutes before the hour
        int short_of = 0;
        if (is(j, W::cha)) {
            auto amount = quarter_or_minutes(skip_space(j + 1));
            if (!amount) return std::nullopt;
            short_of = amount->first;
            j = skip_space(amount->second);
        }
        a.hour_tok = j;
        const Tok& h = at(j);
        if (h.t == T::decimal) {
            if (short_of != 0) return std::nullopt;
            // "7.30pm", 下午3.30: a time only with am or pm after it or a period word before it.
            std::size_t k = skip_space(j + 1);
            const bool ampm = is(k, W::e_ampm);
            if (h.ndigits > 2 || h.minutes < 0 || (!ampm && a.period == Period::none)) return std::nullopt;
            a.hour = h.value;
            a.minute = h.minutes;
            a.has_minutes = true;
            a.dian = !ampm;  // written as a clock: 下午3.30 is 3:30 in the afternoon
            if (ampm) a.meridiem = at(k).value;
            a.next = ampm ? k + 1 : j + 1;
            return a;
        }
        if (h.t == T::digits && h.ndigits == 4 && short_of == 0 && hhmm(j)) {
            // 周四1430见: hours and minutes run together right after a day or period word
            a.hour = h.value / 100;
            a.minute = h.value % 100;
            a.colon = a.has_minutes = true;
            a.lead_zero = s_[h.b] == '0';
            a.bare = false;
            a.next = j + 1;
            return a;
        }
        if (h.t == T::digits) {
            if (h.ndigits > 2) return std::nullopt;
            a.hour = h.value;
            a.lead_zero = h.ndigits == 2 && s_[h.b] == '0';
        } else if (h.t == T::numeral) {
            a.hour = h.value;  // -1: a numeral we do not read (一百二十)
        } else {
            return std::nullopt;
        }
        ++j;
        if (std::size_t m = minutes_after_colon(j); h.t == T::digits && m != 0) {
            // 10:45, and 10 : 45 as a voice engine writes it
            a.colon = true;
            a.minute = at(m).value;
            a.has_minutes = true;
            j = m + 1;
            if (at(j).t == T::colon && at(j + 1).t == T::digits && at(j + 1).ndigits == 2) j += 2;  // seconds
        } else if (is(skip_space(j), W::dian)) {
            a.dian = true;
            j = skip_space(j) + 1;
            std::size_t k = skip_space(j);
            if ((is(k, W::cha) || is(k, W::guo)) && short_of == 0) {
                // 3点差一刻, 3点过5分
                if (auto amount = quarter_or_minutes(skip_space(k + 1))) {
                    if (is(k, W::cha))
                        short_of = amount->first;
                    else
                        a.minute = amount->first;
                    a.has_minutes = !is(k, W::cha);
                    j = amount->second;
                }
            } else if (is(k, W::half)) {
                a.minute = 30;
                a.has_minutes = true;
                j = k + 1;
            } else if (is(k, W::quarter)) {
                a.minute = at(k).value;
                a.has_minutes = true;
                j = k + 1;
            } else if (is(k, W::zheng)) {
                a.has_minutes = true;
                j = k + 1;
            } else if (numberish(k) && !(at(k).t == T::digits && at(k).ndigits > 2)) {
                auto m = number(k);
                std::size_t f = skip_space(k + 1);
                if (is(f, W::fen)) {
                    if (!m) a.minute_bad = true;
                    a.minute = m.value_or(0);
                    a.has_minutes = true;
                    j = f + 1;
                } else if (bare_minute_ok(k + 1)) {
                    if (!m) a.minute_bad = true;
                    a.minute = m.value_or(0);
                    a.has_minutes = true;
                    j = k + 1;
                }
            }
        }
        if (!a.dian) {
            std::size_t k = skip_space(j);
            if (is(k, W::e_ampm)) {
                a.meridiem = at(k).value;
                j = k + 1;
            }
        }
        if (short_of != 0) {
            // only of a whole hour written with 点
            if (!a.dian || a.has_minutes || short_of < 1 || short_of > 59) return std::nullopt;
            a.hour = a.hour <= 0 ? -1 : a.hour - 1;
            a.minute = 60 - short_of;
            a.has_minutes = true;
        }
        a.bare = !a.colon && !a.dian && a.meridiem < 0;
        a.next = j;
        return a;
    }

    // The token of a clock's two digits of minutes after a colon at j, the
    // colon perhaps between white space ("10 : 45"); 0 when there is none.
    std::size_t minutes_after_colon(std::size_t j) const {
        const std::size_t c = skip_space(j);
        if (at(c).t != T::colon) return 0;
        const std::size_t m = skip_space(c + 1);
        if (at(m).t != T::digits || at(m).ndigits != 2) return 0;
        return m;
    }

    // Whether the four digits at j are hours and minutes: right after a day,
    // weekday or period word, a time that can be, and no count after them.
    bool hhmm(std::size_t j) const {
        const Tok& t = at(j);
        if (t.t != T::digits || t.ndigits != 4 || t.value / 100 > 23 || t.value % 100 > 59) return false;
        const Tok* prev = before(j);
        if (prev == nullptr || !(is_tok(*prev, W::weekday) || is_tok(*prev, W::day_rel) || is_tok(*prev, W::period)))
            return false;
        return hour_alone(j + 1);
    }

    // Whether what follows an hour written without 点 leaves it an hour: not a
    // number, a unit, a count or a label ("上午9开会", not "上午3个会").
    bool hour_alone(std::size_t k) const {
        const Tok& t = at(k);
        if (t.t == T::digits || t.t == T::numeral || t.t == T::decimal || t.t == T::colon || t.t == T::dash)
            return false;
        if (t.t == T::latin) return false;
        // 3、4点, 3或4点: one of two hours, left open
        if (t.t == T::punct && !ends_clause(s_, t)) return false;
        if (t.t == T::word && t.w != W::none && t.w != W::block)
            return t.w == W::period || t.w == W::after || t.w == W::before;
        const std::string_view after = s_.substr(std::min(t.b, s_.size()));
        return !starts_with_any(after, quantity_after_clock) && !starts_with_any(after, label_after) &&
               !starts_with_any(after, count_nouns) && !starts_with_any(after, not_an_hour_after);
    }

    // "一刻" or "5分" at k: the minutes and the token after them.
    std::optional<std::pair<int, std::size_t>> quarter_or_minutes(std::size_t k) const {
        if (is(k, W::quarter)) return std::pair{at(k).value, k + 1};
        if (!numberish(k)) return std::nullopt;
        auto m = number(k);
        std::size_t f = skip_space(k + 1);
        if (!m) return std::nullopt;
        if (is(f, W::fen) || is(f, W::minute_unit)) return std::pair{*m, f + 1};
        // "5分开会": 分 read with the word after it (分开); the minutes end the phrase all the same
        if (at(f).t == T::word && s_.substr(at(f).b).starts_with("分")) return std::pair{*m, f};
        return std::nullopt;
    }

    // Whether a number right after "8点" is its minutes ("8点20"), not a count of something.
    bool bare_minute_ok(std::size_t k) const {
        const Tok& t = at(k);
        if (t.t == T::digits || t.t == T::numeral) return false;
        // "9点 30": apart from its hour, a number is minutes only where the phrase ends
        if (k >= 2 && at(k - 2).t == T::space && t.t != T::space && t.t != T::punct && t.b < s_.size()) return false;
        if (t.t == T::word) switch (t.w) {
                case W::weekday:
                case W::weekend:
                case W::day_rel:
                case W::festival:
                case W::every:
                case W::times:
                case W::minute_unit:
                case W::hour_unit:
                case W::ge:
                case W::tian:
                case W::week:
                case W::year:
                case W::month:
                case W::month_unit:
                case W::day_mark:
                case W::ri:
                case W::dian:
                    return false;
                default:
                    return true;
            }
        std::string_view after = s_.substr(t.b);
        return !starts_with_any(after, quantity_after_clock);
    }

    // Whether a day or period word comes before the token at h across white
    // space and commas (后天上午，十点，去医院: a voice engine's commas).
    bool after_time_words(std::size_t h) const {
        while (h > 0) {
            --h;
            const Tok& t = toks_[h];
            if (t.t == T::space || (t.t == T::punct && ends_clause(s_, t))) continue;
            return is_tok(t, W::period) || is_tok(t, W::day_rel) || is_tok(t, W::weekday) || is_tok(t, W::weekend) ||
                   is_tok(t, W::day_mark) || is_tok(t, W::ri);
        }
        return false;
    }

    // Whether "N点" at the hour token h (with the atom read) is a count, not a clock.
    bool counts(std::size_t first, std::size_t h, const Atom& a) const {
        if (a.period != Period::none && at(first).extra == 0) return false;
        const Tok* prev = before(h);
        if (prev && is_tok(*prev, W::ordinal)) return true;
        // 两点半的会挪到三点: the hour a plan moves to
        if (prev && is_tok(*prev, W::change)) return false;
        if (a.period == Period::none && ends_with_any(text_before(h), count_verbs)) return true;
        if (!a.has_minutes) {
            // the token after 点
            std::string_view after = s_.substr(a.next < toks_.size() ? at(a.next).b : s_.size());
            if (starts_with_any(after, count_nouns)) return true;
            // 3点修改意见, 5点改进建议
            for (std::string_view m : count_modifiers)
                if (after.starts_with(m) && starts_with_any(after.substr(m.size()), count_nouns)) return true;
            if (at(h).t == T::numeral) {
                // 一点 is also "a little" (早一点, 快一点); 两点 with nothing of a clock
                // around it is two of something ("有两点想法").
                // 今晚一点 is one o'clock: right after a day word it is a clock.
                const Tok* day = before(h);
                const bool after_day = day != nullptr && (is_tok(*day, W::day_rel) || is_tok(*day, W::e_day_rel)) &&
                                       !starts_with_any(after, a_little_after_dian);  // 一点点, 一点儿
                if (at(h).value == 1 && !after_day && (a.period == Period::none || at(first).extra == 1)) return true;
                const std::size_t dian = skip_space(h + 1);
                const bool zhong = at(dian).e - at(dian).b > 3;  // 点钟
                if (a.period == Period::none && !zhong && !after_day_word(h) && !after_time_words(h)) return true;
            }
        }
        return false;
    }

    // "下午3点半", "15:30", "3:30pm", "上午9-10点", "下午2点半到4点", "9:30–11:00", "2-3pm".
    Step clock(std::size_t i) {
        auto a = atom(i);
        if (!a) return {i, false};
        const std::size_t h = a->hour_tok;
        if (a->dian && counts(i, h, *a)) return {a->next, false};
        // a one-character period word (早, 晚) binds only to a clock of 点
        if (is(i, W::period) && at(i).extra == 1 && !a->dian) return {i, false};
        ClockPhrase phrase;
        phrase.start = *a;
        std::size_t next = a->next;
        // A range: "到", "至", "-", "~", "to", "until".
        std::size_t k = skip_space(a->next);
        const Tok* prev = before(i);
        const bool between = prev != nullptr && is_tok(*prev, W::e_between) && is(k, W::e_and);
        if (at(k).t == T::dash || is(k, W::range) || is(k, W::e_to) || between) {
            auto b = atom(skip_space(k + 1));
            if (b && !b->bare && (!a->bare || b->dian || b->colon || b->meridiem >= 0)) {
                phrase.end = *b;
                next = b->next;
                if (a->meridiem < 0 && a->period == Period::none && a->hour <= 12 && b->meridiem >= 0) {
                    // "2-3pm", "11-1pm": the start takes the end's half of the day unless it would come after the end.
                    phrase.start.meridiem = b->meridiem;
                    auto s = resolve(phrase.start, Period::none), e = resolve(*b, Period::none);
                    if (s && e && s->hour > e->hour) phrase.start.meridiem = 1 - b->meridiem;
                }
                if (a->bare && b->dian) phrase.start.dian = true;
                if (a->bare && b->colon) phrase.start.colon = true;
                if (phrase.start.period == Period::none) phrase.start.period = b->period;
                if (b->period == Period::none) phrase.end->period = phrase.start.period;
                phrase.start.bare = false;
            }
        }
        // 后天上午9开会, 周六中午12吃饭: an hour right after a period word, without 点
        if (phrase.start.bare && !phrase.end && a->period != Period::none && at(i).extra == 0 &&
            a->hour_tok == skip_space(i + 1) && at(a->hour_tok).t == T::digits && hour_alone(a->next)) {
            phrase.start.dian = true;
            phrase.start.bare = false;
        }
        if (phrase.start.bare) return {i, false};
        phrase.b = at(i).b;
        phrase.e = at(next - 1).e;
        clocks.push_back(phrase);
        return {next, true};
    }

    // "half past 3", "quarter past 10", "quarter to 5", "20 past 3 pm".
    Step past_or_to(std::size_t i) {
        int minutes = -1;
        if (is(i, W::e_half))
            minutes = 30;
        else if (is(i, W::e_quarter))
            minutes = 15;
        else if (at(i).t == T::digits && at(i).ndigits <= 2 && at(i).value < 60)
            minutes = at(i).value;
        if (minutes < 0) return {i, false};
        const std::size_t p = skip_space(i + 1);
        const bool to = is(p, W::e_to) && is(i, W::e_quarter);
        if (!to && !is(p, W::e_past)) return {i, false};
        const std::size_t h = skip_space(p + 1);
        if (at(h).t != T::digits || at(h).ndigits > 2) return {i, false};
        ClockPhrase phrase;
        phrase.start.hour = to ? (at(h).value <= 1 ? -1 : at(h).value - 1) : at(h).value;
        phrase.start.minute = to ? 45 : minutes;
        phrase.start.dian = phrase.start.has_minutes = true;
        std::size_t next = h + 1;
        if (std::size_t m = skip_space(h + 1); is(m, W::e_ampm)) {
            phrase.start.meridiem = at(m).value;
            next = m + 1;
        }
        phrase.b = at(i).b;
        phrase.e = at(next - 1).e;
        clocks.push_back(phrase);
        return {next, true};
    }

    // "at 10", "at 7:30", "7 o'clock", "noon", "at midnight".
    Step english_clock(std::size_t i) {
        if (Step step = past_or_to(i); step.next > i) return step;
        std::size_t k = i;
        // "at 7", and "after 6" of a plan that begins then
        const bool at_word = is(i, W::e_at) || (is(i, W::e_after) && at(skip_space(i + 1)).t == T::digits);
        if (at_word) k = skip_space(i + 1);
        if (is(k, W::e_noon) || is(k, W::e_midnight)) {
            ClockPhrase phrase;
            phrase.start.hour = is(k, W::e_noon) ? 12 : 24;
            phrase.start.colon = true;  // a time of its own, the half of the day known
            phrase.start.lead_zero = true;
            phrase.b = at(i).b;
            phrase.e = at(k).e;
            clocks.push_back(phrase);
            return {k + 1, true};
        }
        if (at(k).t != T::digits || at(k).ndigits > 2) return {i, false};
        if (at_word) {
            // The clock rule reads "at 7:30" and "at 3pm" from the number on.
            auto a = atom(k);
            if (!a) return {i, false};
            if (!a->bare) {
                Step inner = clock(k);
                return inner.next > k ? Step{inner.next, true} : Step{i, false};
            }
        }
        // "at 10", "7 o'clock": a bare hour, not a count or a share ("at 10%", "at 3rd").
        const Tok& after = at(k + 1);
        if (after.b == at(k).e && (after.t == T::latin || after.t == T::digits || after.t == T::colon ||
                                   (after.t == T::punct && s_.substr(after.b, 1) == "%")))
            return {i, false};
        std::size_t o = skip_space(k + 1);
        const bool oclock = is(o, W::e_oclock);
        // "tmr 7 dinner": an hour right after an English day word, a word after it
        const Tok* prev = before(k);
        const bool after_day = !at_word && prev != nullptr &&
                               (is_tok(*prev, W::e_day_rel) || is_tok(*prev, W::e_weekday)) &&
                               at(k + 1).t == T::space && at(o).t == T::latin && at(o).w == W::none;
        if (!at_word && !oclock && !after_day) return {i, false};
        ClockPhrase phrase;
        phrase.start.hour = at(k).value;
        phrase.start.lead_zero = at(k).ndigits == 2 && s_[at(k).b] == '0';
        std::size_t next = oclock ? o + 1 : k + 1;
        phrase.b = at(i).b;
        phrase.e = at(next - 1).e;
        if (!phrase.start.lead_zero) {
            const int half = english_half(phrase.start.hour);
            if (half == kNoHour) return {next, true};  // "Friday at 8": the day alone
            phrase.start.meridiem = half;
        }
        clocks.push_back(phrase);
        return {next, true};
    }

    static constexpr int kNoHour = -2;
    // The half of the day of an English hour said without am or pm: 1 to 6
    // is the afternoon; 7 to 11 by the words of the line (dinner, tonight;
    // breakfast, morning), 10 and 11 else as written; 7 to 9 without such a
    // word give no hour (kNoHour).  -1: as written.
    int english_half(int hour) const {
        if (hour >= 1 && hour <= 6) return 1;
        if (hour < 7 || hour > 11) return -1;
        std::string line(s_);
        for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto says = [&](Words words) {
            return std::any_of(words.begin(), words.end(),
                               [&](std::string_view w) { return line.find(w) != std::string::npos; });
        };
        if (says(evening_words)) return 1;
        if (says(morning_words)) return 0;
        return hour >= 10 ? -1 : kNoHour;
    }

    // 晚 right after a weekday or a day (周三晚聚餐) is its evening, unless it says late (周三晚到, 晚点).
    bool evening_of_a_day(std::size_t i) const {
        if (!is(i, W::period) || at(i).extra != 1 || at(i).value != static_cast<int>(Period::evening) || i == 0)
            return false;
        const Tok& prev = toks_[i - 1];
        if (!is_tok(prev, W::weekday) && !is_tok(prev, W::weekend) && !is_tok(prev, W::day_mark) &&
            !is_tok(prev, W::ri))
            return false;
        return !starts_with_any(text_after(i), late_after_wan);
    }

    // A period word alone is a time phrase only with a date or a clock to go with it (read()).
    Step period_alone(std::size_t i) {
        std::size_t next = i + 1;
        Period said = Period::none;
        if ((is(i, W::period) && at(i).extra == 0) || is(i, W::e_period) || evening_of_a_day(i)) {
            said = static_cast<Period>(at(i).value);
        } else if (is(i, W::e_after) || is(i, W::e_at)) {
            // "after lunch", "after school", "at dawn": the part of the day they mean
            const std::size_t k = skip_space(i + 1);
            if (at(k).t != T::latin) return {i, false};
            std::string w(s_.substr(at(k).b, at(k).e - at(k).b));
            for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            said = english_part_of_day(w, is(i, W::e_at));
            if (said == Period::none) return {i, false};
            next = k + 1;
        } else {
            return {i, false};
        }
        if (period == Period::none && second_date == std::string_view::npos)
            period = said;
        else if (!period_replaced_ && changed_at != std::string_view::npos && at(i).b > changed_at) {
            period = said;
            period_replaced_ = true;
        }
        periods.emplace_back(at(i).b, at(next - 1).e);
        return {next, false};
    }

    static Period english_part_of_day(std::string_view w, bool at_word) {
        if (at_word)
            return w == "dawn" || w == "sunrise"  ? Period::small_hours
                   : w == "dusk" || w == "sunset" ? Period::dusk
                                                  : Period::none;
        if (w == "lunch") return Period::afternoon;
        if (w == "work" || w == "school" || w == "class") return Period::dusk;
        if (w == "dinner" || w == "supper") return Period::evening;
        if (w == "breakfast") return Period::morning;
        return Period::none;
    }

    // Whether the clause of the rule being tried tells of the past.
    bool past() const { return clauses_.past_at(start_); }

    std::string_view s_;
    const std::vector<Tok>& toks_;
    Context ctx_;
    const Names& names_;
    const Clauses& clauses_;
    Tok end_;
};

}  // namespace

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

int period_end(Period period) {
    switch (period) {
        case Period::small_hours:
            return 6;
        case Period::morning:
            return 12;
        case Period::noon:
            return 14;
        case Period::afternoon:
            return 18;
        case Period::dusk:
            return 20;
        case Period::evening:
        case Period::none:
            break;
    }
    return 24;
}

int default_hour(Period period) {
    switch (period) {
        case Period::small_hours:
            return 5;
        case Period::morning:
            return 9;
        case Period::noon:
            return 12;
        case Period::afternoon:
            return 14;
        case Period::dusk:
            return 18;
        case Period::evening:
            return 20;
        case Period::none:
            break;
    }
    return 9;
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

std::optional<Resolved> resolve(const Atom& a, Period inherited) {
    if (a.hour < 0 || a.minute_bad || a.minute > 59) return std::nullopt;
    if (a.meridiem >= 0) {
        if (a.hour > 12 || (a.hour == 0 && a.meridiem == 1)) return std::nullopt;
        return Resolved{with_meridiem(a.hour, a.meridiem), a.minute, true};
    }
    Period p = a.period;
    if (a.colon && a.hour > 12) p = Period::none;  // "下午15:00" says it twice
    if (p == Period::none && a.hour <= 12) p = inherited;
    if (p != Period::none) {
        auto h = in_period(a.hour, p);
        if (!h) return std::nullopt;
        return Resolved{*h, a.minute, true};
    }
    if (a.hour > 24 || (a.hour == 24 && a.minute > 0)) return std::nullopt;
    return Resolved{a.hour, a.minute, a.hour == 0 || a.hour > 12 || a.lead_zero};
}

Phrases read_phrases(std::string_view s, const std::vector<Tok>& toks, const Context& ctx, const Names& names,
                     const Clauses& clauses) {
    Reader reader(s, toks, ctx, names, clauses);
    reader.read();
    return static_cast<Phrases&&>(reader);
}

}  // namespace quick::detail
