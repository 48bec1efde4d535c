// The grammar of time phrases and what a line says of the past: the second
// part of reading a line's time (quick/lexicon.hpp tells the parts).  The
// grammar reads phrases of tokens, each rule from one token on and whole:
// a span from now (2小时15分钟后, in an hour), a date (明天, 下下周三, 下个月初,
// 12月20号, next Friday), a clock with an optional end (下午2点半到4点,
// 9:30-11:00, 3pm), a period of the day (晚上).  A number that belongs to a
// count, a label or a quantity (整理3点意见, 8号包间, 利率3.5) is read as that;
// a phrase whose parts say something impossible (下下下周, 上午15点, 2月30号),
// two days in one clause or a time word left over make the line's time
// unreadable rather than leaving a time taken from a part of it.  Each
// clause says whether it tells of the past (了, 已经, "met"); a date read
// in such a clause is the last one instead of the next.
// Internal to src/quick*.cpp; pure, any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <date/date.h>

#include "quick/detail.hpp"
#include "quick/lexicon.hpp"
#include "quick/tokens.hpp"

namespace quick::detail {

using lexicon::Period;

// The hour of a date without a clock or a period.
inline constexpr int kMorning = 9;

// The names found in the book, as byte spans of the line read.
struct Names {
    Spans spans;
    // Whether [b, e) lies inside one of them.
    bool covers(std::size_t b, std::size_t e) const {
        return std::any_of(spans.begin(), spans.end(), [&](const auto& n) { return n.first <= b && e <= n.second; });
    }
    // Whether [b, e) lies inside a longer name: 国庆 in 王国庆, 周一 in 周一鸣.
    bool holds(std::size_t b, std::size_t e) const {
        return std::any_of(spans.begin(), spans.end(), [&](const auto& n) {
            return n.first <= b && e <= n.second && (n.first < b || e < n.second);
        });
    }
    // Whether [b, e) runs across the edge of a name: 周日 of 小周日常, 周四 of 老周四个人.
    bool straddles(std::size_t b, std::size_t e) const {
        return std::any_of(spans.begin(), spans.end(),
                           [&](const auto& n) { return b < n.second && n.first < e && (b < n.first || n.second < e); });
    }
};

// The clauses of a line, cut at its stops and commas, and whether each
// tells of the past: a finished first clause does not make a plan after it
// the past ("方案通过了，周五下午3点开会").
struct Clauses {
    std::vector<std::size_t> starts;  // the byte where each clause begins
    std::vector<char> past;
    std::size_t of(std::size_t at) const {
        return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
    }
    bool past_at(std::size_t at) const { return past[of(at)] != 0; }
    bool any_past() const {
        return std::any_of(past.begin(), past.end(), [](char p) { return p != 0; });
    }
};

// The clauses of a folded line and what each says of the past.
Clauses clauses_of(std::string_view s, const std::vector<Tok>& toks, const Names& names);

// Whether the rest of a clause after a finished step (下了班, 开完会, 吃过午饭)
// goes on to what comes next (去健身, 给我回个电话, 再说): a plan in steps,
// not news of the past.
bool plan_follows(std::string_view after);

// The hour at which a period of the day ends.
int period_end(Period period);
// The hour a period word alone stands for (明天下午, tonight).
int default_hour(Period period);

struct Context {
    date::local_days today;
    int hour = 0;
};

struct DateHit {
    date::local_days day;
    int default_hour = kMorning;
    Period implied = Period::none;
    bool today_word = false;  // 今天, today: the small hours may mean the coming night
    bool this_span = false;   // 这周三, 本月10号, this Friday: a day of this week or month, perhaps behind
    bool past = false;        // its clause tells of the past
};

// One written time of day: "下午3点半", "15:30", "3pm", or a bare number
// that only a range makes a time of ("9-10点").
struct Atom {
    int hour = -1;  // as written; -1 when the numeral is not one we read
    int minute = 0;
    Period period = Period::none;  // its own period word
    int meridiem = -1;             // 0 am, 1 pm
    bool colon = false, dian = false, bare = false, lead_zero = false, has_minutes = false;
    bool minute_bad = false;
    std::size_t hour_tok = 0;  // the token of the hour
    std::size_t next = 0;
};

// A time of day as the hour of its day (24-28 for the small hours that end
// an evening) and whether it says which half of the day it means.
struct Resolved {
    int hour = 0;
    int minute = 0;
    bool half_known = false;
};

// The hour and minute of a written time of day, the period inherited
// from the line where it has none of its own; none when they contradict
// each other ("上午15点", "13pm").
std::optional<Resolved> resolve(const Atom& a, Period inherited);

struct ClockPhrase {
    Atom start;
    std::optional<Atom> end;
    std::size_t b = 0, e = 0;
};

// What the grammar read of a line.
struct Phrases {
    std::optional<DateHit> date;
    // Where a second date phrase begins: clocks after it are its own, not the first date's.
    std::size_t second_date = std::string_view::npos;
    std::optional<std::chrono::minutes> from_now;
    bool unreadable = false;
    // Where a change of plan (调到, 改到) begins: the date, clock and period after it are the line's.
    std::size_t changed_at = std::string_view::npos;
    std::vector<ClockPhrase> clocks;
    Period period = Period::none;
    Spans phrases;
    // What the grammar read as no time: counts, labels, quantities, frequencies.
    Spans classed;
    // Time words that are neither part of a phrase read nor classed as no time.
    Spans leftovers;
};

// Reads the phrases of a folded line's tokens at the local day and hour of
// `ctx`, with the names of the book and the clauses found in it.
Phrases read_phrases(std::string_view s, const std::vector<Tok>& toks, const Context& ctx, const Names& names,
                     const Clauses& clauses);

}  // namespace quick::detail
