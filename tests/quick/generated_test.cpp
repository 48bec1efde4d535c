// Generated quick-entry lines with the answer known by construction.  A
// small phrase grammar writes a time phrase (a day word with a period and a
// clock, next week's weekday, a month and a day, a span from now) together
// with the instant it means; distractors that are no time (labels, counts,
// quantities, frequencies, names of the book, courtesies ending in 了,
// English words) and everyday fillers are put around it.  At several fixed
// clocks, from fixed seeds:
//  - a line of a phrase and distractors gives exactly the phrase's instant;
//  - a line of distractors alone gives no time;
//  - a line with a date word the grammar does not read (a lunar festival)
//    gives the phrase's instant or no time, never another.
#include <random>
#include <string>
#include <vector>

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include "quick/index.hpp"
#include "quick/quick.hpp"

namespace {

using namespace std::chrono;

const date::time_zone* shanghai() { return date::locate_zone("Asia/Shanghai"); }

struct Clock {
    date::local_days day;
    int hour, minute;
};

const Clock kClocks[] = {
    {date::local_days{date::year{2026} / 12 / 14}, 9, 0},    // Monday morning
    {date::local_days{date::year{2026} / 12 / 20}, 23, 30},  // Sunday near midnight
    {date::local_days{date::year{2026} / 11 / 30}, 15, 20},  // the last afternoon of a month
    {date::local_days{date::year{2026} / 12 / 16}, 13, 10},  // Wednesday after lunch
};

timeutil::TimePoint instant_of(const Clock& c) {
    auto t = c.day + hours{c.hour} + minutes{c.minute};
    return time_point_cast<milliseconds>(shanghai()->to_sys(t, date::choose::earliest));
}

std::string local_text(date::local_seconds t) { return date::format("%Y-%m-%d %H:%M", t); }
std::string local_text(const std::optional<quick::Instant>& t) { return t ? local_text(shanghai()->to_local(*t)) : ""; }

const char* const kNumerals[] = {"零", "一", "两", "三", "四", "五", "六", "七", "八", "九", "十", "十一", "十二"};

struct Phrase {
    std::string text;
    std::string due;  // local "YYYY-MM-DD HH:MM"
};

class Grammar {
public:
    Grammar(std::uint32_t seed, const Clock& clock) : rng_(seed), clock_(clock) {}

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    template <class T, std::size_t N>
    const T& one_of(const T (&xs)[N]) {
        return xs[pick(0, static_cast<int>(N) - 1)];
    }

    // An hour of a period written in digits or Chinese numerals, with its
    // minutes: the text and the hour and minute it means.
    std::string clock(int& hour, int& minute) {
        struct P {
            const char* word;
            int lo, hi, add;
        };
        static const P kPeriods[] = {{"上午", 8, 11, 0}, {"下午", 1, 6, 12}, {"晚上", 7, 11, 12}, {"早上", 6, 9, 0}};
        const P& p = one_of(kPeriods);
        const int h = pick(p.lo, p.hi);
        std::string text = p.word;
        text += pick(0, 1) ? std::to_string(h) : std::string(kNumerals[h]);
        text += "点";
        minute = 0;
        switch (pick(0, 4)) {
            case 1:
                text += "半";
                minute = 30;
                break;
            case 2:
                text += "一刻";
                minute = 15;
                break;
            case 3: {
                minute = pick(1, 5) * 10;
                text += std::to_string(minute) + "分";
                break;
            }
            default:
                break;
        }
        hour = h + p.add;
        return text;
    }

    Phrase phrase() {
        const auto now = clock_.day + hours{clock_.hour} + minutes{clock_.minute};
        switch (pick(0, 5)) {
            case 0: {  // 明天下午3点半
                static const char* const kDays[] = {"明天", "后天", "大后天"};
                const int d = pick(0, 2);
                int h = 0, m = 0;
                std::string text = std::string(kDays[d]) + clock(h, m);
                return {text, local_text(clock_.day + date::days{d + 1} + hours{h} + minutes{m})};
            }
            case 1: {  // 下周三上午10点
                static const char* const kWeekdays[] = {"一", "二", "三", "四", "五", "六", "日"};
                const int w = pick(0, 6);
                int h = 0, m = 0;
                std::string text = std::string("下周") + kWeekdays[w] + clock(h, m);
                const auto monday = clock_.day - date::days{(date::weekday{clock_.day} - date::Monday).count()};
                return {text, local_text(monday + date::days{7 + w} + hours{h} + minutes{m})};
            }
            case 2: {  // 3月5号下午2点: months ahead, so the year is plain
                const auto ymd = date::year_month_day{clock_.day};
                auto ym = date::year_month{ymd.year(), ymd.month()} + date::months{pick(2, 9)};
                const int day = pick(1, 28);
                int h = 0, m = 0;
                std::string text =
                    std::to_string(unsigned(ym.month())) + "月" + std::to_string(day) + "号" + clock(h, m);
                const date::local_days d{ym / date::day{static_cast<unsigned>(day)}};
                return {text, local_text(d + hours{h} + minutes{m})};
            }
            case 3: {  // 3小时后
                const int n = pick(1, 9);
                return {std::to_string(n) + "小时后", local_text(now + hours{n})};
            }
            case 4: {  // in 2 hours
                const int n = pick(1, 9);
                return {"in " + std::to_string(n) + " hours", local_text(now + hours{n})};
            }
            default: {  // tomorrow at 3pm
                const int h = pick(1, 11);
                const bool pm = pick(0, 1);
                return {"tomorrow at " + std::to_string(h) + (pm ? "pm" : "am"),
                        local_text(clock_.day + date::days{1} + hours{h + (pm ? 12 : 0)})};
            }
        }
    }

    // Something that is no time.
    std::string distractor() {
        switch (pick(0, 10)) {
            case 0:
                return std::to_string(pick(1, 12)) + one_of({"号线", "号门", "号楼", "号包间", "号电池", "号出口"});
            case 1:
                return std::string(one_of({"整理", "提", "讨论"})) + kNumerals[pick(2, 5)] + "点" +
                       one_of({"意见", "建议", "风险", "进展"});
            case 2:
                return std::to_string(pick(2, 50)) + one_of({"公里", "个人", "斤苹果", "块钱", "页"});
            case 3:
                return one_of({"每周一次", "一周两次", "两周一次", "每天一次"});
            case 4:
                return one_of({"和老王", "跟张三", "给志刚", "with Tom", "和Tom"});
            case 5:
                return one_of({"辛苦了", "麻烦了", "对了"});
            case 6:
                return one_of({"the signed copy", "pay the bill", "review notes"});
            case 7:
                return std::string("会议室") + std::to_string(pick(100, 999));
            case 8:
                return std::string("第") + kNumerals[pick(1, 9)] + "点";
            case 9:
                return std::to_string(pick(1, 9)) + "个小时的会";
            default:
                return one_of({"订单号 845678", "尾号1234"});
        }
    }

    std::string filler() {
        std::string out;
        for (int n = pick(1, 3); n > 0; --n)
            out += one_of({"我", "去", "公司", "客户", "开会", "吃饭", "讨论", "方案", "记得", "一下", "准备"});
        return out;
    }
    std::string gap() { return one_of({"，", " ", "；", "。"}); }

    // The parts in a random order, each kept apart by a filler or punctuation.
    std::string line(std::vector<std::string> parts) {
        std::shuffle(parts.begin(), parts.end(), rng_);
        std::string out = pick(0, 1) ? filler() + gap() : "";
        for (const auto& p : parts) out += p + gap() + (pick(0, 1) ? filler() + gap() : "");
        return out;
    }

    std::mt19937& rng() { return rng_; }

private:
    std::mt19937 rng_;
    Clock clock_;
};

const std::vector<quick::Candidate>& book() {
    static const std::vector<quick::Candidate> b = {
        {"lw", "老王", std::nullopt, std::nullopt}, {"zs", "张三", std::nullopt, std::nullopt},
        {"zg", "志刚", std::nullopt, std::nullopt}, {"tom", "Tom", std::nullopt, std::nullopt},
        {"zh", "周华", std::nullopt, std::nullopt},
    };
    return b;
}

constexpr int kLinesPerClock = 1200;

TEST(QuickGenerated, APhraseAmongDistractorsGivesItsInstant) {
    const quick::ContactIndex index(book());
    for (std::size_t c = 0; c < std::size(kClocks); ++c) {
        Grammar g(20261214 + static_cast<std::uint32_t>(c), kClocks[c]);  // fixed: the same lines on every run
        const auto now = instant_of(kClocks[c]);
        for (int n = 0; n < kLinesPerClock; ++n) {
            const Phrase p = g.phrase();
            std::vector<std::string> parts = {p.text};
            for (int k = g.pick(0, 3); k > 0; --k) parts.push_back(g.distractor());
            const std::string text = g.line(parts);
            ASSERT_EQ(local_text(quick::parse(text, book(), now, shanghai()).due), p.due) << text;
            ASSERT_EQ(local_text(quick::parse_with(text, index, now, shanghai()).due), p.due) << text;
        }
    }
}

TEST(QuickGenerated, DistractorsAloneGiveNoTime) {
    for (std::size_t c = 0; c < std::size(kClocks); ++c) {
        Grammar g(7 + static_cast<std::uint32_t>(c), kClocks[c]);
        const auto now = instant_of(kClocks[c]);
        for (int n = 0; n < kLinesPerClock; ++n) {
            std::vector<std::string> parts;
            for (int k = g.pick(1, 4); k > 0; --k) parts.push_back(g.distractor());
            const std::string text = g.line(parts);
            ASSERT_EQ(local_text(quick::parse(text, book(), now, shanghai()).due), "") << text;
        }
    }
}

TEST(QuickGenerated, AnUnreadDateWordGivesNoOtherTime) {
    for (std::size_t c = 0; c < std::size(kClocks); ++c) {
        Grammar g(99 + static_cast<std::uint32_t>(c), kClocks[c]);
        const auto now = instant_of(kClocks[c]);
        for (int n = 0; n < kLinesPerClock / 2; ++n) {
            const Phrase p = g.phrase();
            std::vector<std::string> parts = {p.text, g.one_of({"春节", "中秋", "端午", "清明", "In April"})};
            if (g.pick(0, 1)) parts.push_back(g.distractor());
            const std::string text = g.line(parts);
            const std::string due = local_text(quick::parse(text, book(), now, shanghai()).due);
            ASSERT_TRUE(due.empty() || due == p.due) << text << " read as " << due;
        }
    }
}

}  // namespace
