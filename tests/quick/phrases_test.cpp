// Time phrases read whole or not at all, family by family, at four fixed
// moments in Shanghai: a Monday evening, a Saturday evening, a Wednesday
// morning and the last evening of the year.  Each line gives the local due
// time (or none), the end of the range it names (or none) and, where the
// family is about it, the kind or the contact.  Near-misses — lines that
// hold part of a time phrase, or a number that counts or labels something —
// must give no time.
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quick/index.hpp"
#include "quick/quick.hpp"
#include "quick/shanghai.hpp"
#include "util/json.hpp"

namespace {

using namespace std::chrono;

using quicktest::local;
using quicktest::local_text;
using quicktest::shanghai;

// Four fixed reference moments in Shanghai local time, two evenings, a morning and the year's last
// evening. Each table row names one, and moment() turns it into the instant that relative words
// such as 明天, 下周三 or "in 2 hours" are read against.
enum Clock { kMonEve, kSatEve, kWedMorning, kYearEnd };

// Builds the instant from local wall-clock fields through the shared local() helper. The trailing
// comments give each date's weekday, which the expected dates in the tables depend on. For
// example, 下下周三 from Monday 14 December lands on Wednesday 30 December.
timeutil::TimePoint moment(Clock c) {
    switch (c) {
        case kMonEve:
            return local(2026, 12, 14, 20, 30);  // Monday
        case kSatEve:
            return local(2026, 12, 19, 21, 0);  // Saturday
        case kWedMorning:
            return local(2026, 12, 16, 8, 0);  // Wednesday
        case kYearEnd:
            return local(2026, 12, 31, 22, 0);  // Thursday
    }
    // Reached only if c holds a value outside the four enumerators; it then returns a
    // value-initialized TimePoint.
    return {};
}

// One expectation row. At selects the moment, text is the raw input, and due and end are compared
// as local text. Kind is compared only when it is non-null.
struct Line {
    Clock at;
    const char* text;
    const char* due;   // local "YYYY-MM-DD HH:MM", "" for none
    const char* end;   // "" for none
    const char* kind;  // nullptr: not checked here
};

// Runs each row through quick::parse at its moment in Shanghai and compares the local due and end
// text. The kind is compared only when the row names one. The book defaults to empty, and every
// table test here passes none, so no contact is matched.
void check(const Line* lines, std::size_t n, const std::vector<quick::Candidate>& book = {}) {
    for (std::size_t k = 0; k < n; ++k) {
        const Line& line = lines[k];
        // SCOPED_TRACE tags every failure with the input text, so a mismatch points to its row
        // without stopping the others.
        SCOPED_TRACE(line.text);
        auto item = quick::parse(line.text, book, moment(line.at), shanghai());
        // An absent due must come out as "", the tables' mark for no time. Near-miss rows rely on
        // this.
        EXPECT_EQ(local_text(item.due), line.due);
        EXPECT_EQ(local_text(item.end), line.end);
        if (line.kind != nullptr) {
            // Both sides are C strings, so STREQ compares their contents rather than their
            // pointers.
            EXPECT_STREQ(quick::kind_name(item.kind), line.kind);
        }
    }
}

// clang-format off
const Line kLongerPhrases[] = {
    {kMonEve, "下下周三开会", "2026-12-30 09:00", "", "event"},
    {kMonEve, "上上周五和张三吃饭", "2026-12-04 09:00", "", "interaction"},
    {kMonEve, "下下个月交房租", "2027-02-12 09:00", "", nullptr},
    {kMonEve, "下个月初交报告", "2027-01-01 09:00", "", nullptr},
    {kMonEve, "下个月中旬复查", "2027-01-15 09:00", "", nullptr},
    {kMonEve, "下个月底结项", "2027-01-31 09:00", "", nullptr},
    {kMonEve, "月初发工资", "2027-01-01 09:00", "", nullptr},
    {kMonEve, "月底前交报告", "2026-12-31 09:00", "", nullptr},
    {kMonEve, "上个月3号和李四聊了", "2026-11-03 09:00", "", "interaction"},
    {kMonEve, "下周末去爬山", "2026-12-26 09:00", "", nullptr},
    {kMonEve, "这周末聚餐", "2026-12-19 09:00", "", nullptr},
    {kMonEve, "周末去看电影", "2026-12-19 09:00", "", nullptr},
    {kSatEve, "周末去看电影", "2026-12-19 21:00", "", nullptr},
    {kMonEve, "下月5号体检", "2027-01-05 09:00", "", nullptr},
    {kMonEve, "大后天下午三点", "2026-12-17 15:00", "", nullptr},
    {kMonEve, "大前天见了陈老师", "2026-12-11 20:00", "", "interaction"},
    {kYearEnd, "下个月初交报告", "2027-01-01 09:00", "", nullptr},
    {kYearEnd, "下下周一", "2027-01-11 09:00", "", nullptr},
    {kYearEnd, "下周三上午10点", "2027-01-06 10:00", "", nullptr},
    {kYearEnd, "下个月5号交房租", "2027-01-05 09:00", "", nullptr},
    {kYearEnd, "1月3号复诊", "2027-01-03 09:00", "", nullptr},
    {kYearEnd, "明天上午9点", "2027-01-01 09:00", "", nullptr},
    // near-misses
    {kMonEve, "下下下周三开会", "", "", nullptr},
    {kMonEve, "上上上个月的账", "", "", nullptr},
    {kMonEve, "楼下周边转转", "", "", nullptr},
    {kMonEve, "早上周会", "", "", nullptr},
    {kMonEve, "马上周报要交", "", "", nullptr},
};

// A number before 点 or 号 that counts or labels something gives no hour or day. A day word in the
// same line still sets the day. At Monday 20:30, "明天整理3点意见" gives 15 December at 20:00, the
// moment's own clock, while "12号下午3点开会" gives 12 January because the 12th has passed.
const Line kCountsAndLabels[] = {
    {kMonEve, "明天整理3点意见", "2026-12-15 20:00", "", nullptr},
    {kMonEve, "明天8号包间吃饭", "2026-12-15 20:00", "", nullptr},
    {kMonEve, "第2号提案明天讨论", "2026-12-15 20:00", "", nullptr},
    {kMonEve, "周五8号会议室开会", "2026-12-18 09:00", "", nullptr},
    {kMonEve, "12号下午3点开会", "2027-01-12 15:00", "", nullptr},
    {kMonEve, "3号楼下午2点开会", "2026-12-15 14:00", "", nullptr},
    // near-misses
    {kMonEve, "整理3点意见", "", "", nullptr},
    {kMonEve, "提两点建议", "", "", nullptr},
    {kMonEve, "坐5号线去公司", "", "", nullptr},
    {kMonEve, "A3号口集合", "", "", nullptr},
    {kMonEve, "去3号航站楼接机", "", "", nullptr},
    {kMonEve, "买3斤苹果", "", "", nullptr},
    {kMonEve, "第3点要注意", "", "", nullptr},
    {kMonEve, "这3点很重要", "", "", nullptr},
    {kMonEve, "股票涨了3点", "", "", nullptr},
    {kMonEve, "花了500元", "", "", nullptr},
    {kMonEve, "第2号提案", "", "", nullptr},
};

// Compound spans are added to the moment. From Monday 20:30, "2小时15分钟后" gives 22:45 and "一天半后"
// adds 36 hours, giving 16 December 08:30. Ranges fill end as well, and "晚上11点到1点" ends at 01:00
// on the next day. Decimal spans such as 3.5小时 give nothing.
const Line kSpansAndRanges[] = {
    {kMonEve, "2小时15分钟后开会", "2026-12-14 22:45", "", nullptr},
    {kMonEve, "一天半后出发", "2026-12-16 08:30", "", nullptr},
    {kMonEve, "半天后回复", "2026-12-15 08:30", "", nullptr},
    {kMonEve, "1小时30分钟后提醒我", "2026-12-14 22:00", "", nullptr},
    {kMonEve, "两个半小时后", "2026-12-14 23:00", "", nullptr},
    {kMonEve, "in 2 hours 15 minutes", "2026-12-14 22:45", "", nullptr},
    {kWedMorning, "上午9-10点开会", "2026-12-16 09:00", "2026-12-16 10:00", nullptr},
    {kWedMorning, "下午2点半到4点评审", "2026-12-16 14:30", "2026-12-16 16:00", nullptr},
    {kWedMorning, "明天9:30–11:00 standup", "2026-12-17 09:30", "2026-12-17 11:00", nullptr},
    {kMonEve, "明天上午9-10点开会", "2026-12-15 09:00", "2026-12-15 10:00", nullptr},
    {kMonEve, "明天下午2点半到4点", "2026-12-15 14:30", "2026-12-15 16:00", nullptr},
    {kMonEve, "明天9:30-11:00", "2026-12-15 09:30", "2026-12-15 11:00", nullptr},
    {kMonEve, "明天2-3pm call", "2026-12-15 14:00", "2026-12-15 15:00", nullptr},
    {kMonEve, "明天晚上11点到1点", "2026-12-15 23:00", "2026-12-16 01:00", nullptr},
    {kMonEve, "tomorrow 10:00 to 11:30 sync", "2026-12-15 10:00", "2026-12-15 11:30", nullptr},
    {kMonEve, "明天3点到公司", "2026-12-15 03:00", "", nullptr},
    // near-misses
    {kMonEve, "开会2小时", "", "", nullptr},
    {kMonEve, "3-5个人", "", "", nullptr},
    {kMonEve, "一刻钟内搞定", "", "", nullptr},
    {kMonEve, "3.5小时后", "", "", nullptr},
    {kMonEve, "一点五小时后", "", "", nullptr},
    {kMonEve, "明天7.30pm", "2026-12-15 19:30", "", nullptr},
};

// Full-width digits, colons, dashes, letters and the ideographic space read like their ASCII
// forms. On Monday 14 December, "３号交报告" falls to 3 January 2027 because the 3rd of this month has
// passed.
const Line kFullWidth[] = {
    {kMonEve, "明天１５：３０开会", "2026-12-15 15:30", "", nullptr},
    {kMonEve, "明天下午３点", "2026-12-15 15:00", "", nullptr},
    {kMonEve, "３号交报告", "2027-01-03 09:00", "", nullptr},
    {kMonEve, "１２月２０号见客户", "2026-12-20 09:00", "", nullptr},
    {kMonEve, "２小时后", "2026-12-14 22:30", "", nullptr},
    {kMonEve, "明天９：３０－１１：００", "2026-12-15 09:30", "2026-12-15 11:00", nullptr},
    {kMonEve, "ｔｏｍｏｒｒｏｗ ３ｐｍ", "2026-12-15 15:00", "", nullptr},
    {kMonEve, "下周三\u3000下午３点", "2026-12-23 15:00", "", nullptr},
    {kMonEve, "１５：３０开会", "2026-12-15 15:30", "", nullptr},
    // near-misses
    {kMonEve, "３号楼", "", "", nullptr},
    {kMonEve, "整理３点意见", "", "", nullptr},
    {kMonEve, "１２３点", "", "", nullptr},
};

// Colloquial and abbreviated day words. 凌晨 said on Monday evening means the small hours after
// midnight, giving 15 December 02:00. On Wednesday at 08:00, that hour has passed, so the same
// line gives the next day. Sat, Sun and Wed used as ordinary words or names give nothing.
const Line kEverydayDayWords[] = {
    {kMonEve, "明儿下午三点", "2026-12-15 15:00", "", nullptr},
    {kMonEve, "后儿上午十点", "2026-12-16 10:00", "", nullptr},
    {kMonEve, "今儿晚上九点", "2026-12-14 21:00", "", nullptr},
    {kMonEve, "明儿个见", "2026-12-15 20:00", "", nullptr},
    {kMonEve, "tmr 3pm", "2026-12-15 15:00", "", nullptr},
    {kMonEve, "tmrw lunch with Bob", "2026-12-15 20:00", "", nullptr},
    {kMonEve, "tmw at 10", "2026-12-15 10:00", "", nullptr},
    {kMonEve, "Mon. 9am standup", "2026-12-21 09:00", "", nullptr},
    {kMonEve, "meet on Tues. at 3pm", "2026-12-15 15:00", "", nullptr},
    {kMonEve, "Fri 4pm review", "2026-12-18 16:00", "", nullptr},
    {kMonEve, "next wk sync", "2026-12-21 09:00", "", nullptr},
    {kMonEve, "今晚凌晨2点出发", "2026-12-15 02:00", "", nullptr},
    {kMonEve, "明晚凌晨1点", "2026-12-16 01:00", "", nullptr},
    {kMonEve, "凌晨2点出发", "2026-12-15 02:00", "", nullptr},
    {kMonEve, "今天凌晨3点的航班", "2026-12-15 03:00", "", nullptr},
    {kWedMorning, "凌晨2点出发", "2026-12-17 02:00", "", nullptr},
    // near-misses
    {kMonEve, "sat with Bob", "", "", nullptr},
    {kMonEve, "the sun is out", "", "", nullptr},
    {kMonEve, "wed ding photos", "", "", nullptr},
    {kMonEve, "Sun Li called", "", "", nullptr},
    {kMonEve, "lunch with Sat", "", "", nullptr},
};

// A finished verb sends a weekday or date backward. "周三和李四吃了饭" gives 9 December, while "周三和李四吃饭"
// gives 16 December. At year end, "1月2号…吃了饭" stays in 2026 instead of rolling into 2027.
const Line kPastLines[] = {
    {kMonEve, "周三和李四吃了饭", "2026-12-09 09:00", "", "interaction"},
    {kMonEve, "周三和李四吃饭", "2026-12-16 09:00", "", "event"},
    {kMonEve, "12月10号见了张三", "2026-12-10 09:00", "", "interaction"},
    {kMonEve, "12月10号见张三", "2027-12-10 09:00", "", nullptr},
    {kMonEve, "已经在周五和王总开过会", "2026-12-11 09:00", "", "interaction"},
    {kMonEve, "met Bob on Friday", "2026-12-11 09:00", "", "interaction"},
    {kMonEve, "had lunch with Alice on Wed.", "2026-12-09 09:00", "", "interaction"},
    {kMonEve, "called Bob on Friday", "2026-12-11 09:00", "", "interaction"},
    {kSatEve, "周六和张三吃了饭", "2026-12-19 09:00", "", "interaction"},
    {kMonEve, "5号和张三见了面", "2026-12-05 09:00", "", "interaction"},
    {kMonEve, "上周三和李四见了面", "2026-12-09 09:00", "", "interaction"},
    {kYearEnd, "12月30号和张三吃了饭", "2026-12-30 09:00", "", "interaction"},
    {kYearEnd, "1月2号和张三吃了饭", "2026-01-02 09:00", "", "interaction"},
    // arranging is no past
    {kMonEve, "约了周五见张三", "2026-12-18 09:00", "", "event"},
    {kMonEve, "别忘了周五交报告", "2026-12-18 09:00", "", "action"},
    {kMonEve, "刚和张三通了电话", "", "", "interaction"},
};

// A time of day with no date takes its next occurrence. At Monday 20:30, "晚上8点" has passed and
// gives 15 December, while "晚上9点" gives 21:00 today. At year end, "下午3点" becomes 1 January 2027. A
// bare 3点 with no half of the day gives none.
const Line kNoPastPlans[] = {
    {kMonEve, "下午三点开会", "2026-12-15 15:00", "", "event"},
    {kMonEve, "晚上8点健身", "2026-12-15 20:00", "", nullptr},
    {kMonEve, "晚上9点健身", "2026-12-14 21:00", "", nullptr},
    {kMonEve, "15:30 review", "2026-12-15 15:30", "", nullptr},
    {kMonEve, "2pm sync", "2026-12-15 14:00", "", nullptr},
    {kMonEve, "at 9pm call Bob", "2026-12-14 21:00", "", nullptr},
    {kWedMorning, "上午10点开会", "2026-12-16 10:00", "", nullptr},
    {kWedMorning, "早上7点跑步", "2026-12-17 07:00", "", nullptr},
    {kYearEnd, "下午3点提交", "2027-01-01 15:00", "", nullptr},
    {kSatEve, "晚上十点看电影", "2026-12-19 22:00", "", nullptr},
    // a line that says it is past keeps today's hour
    {kMonEve, "下午三点和张三开了会", "2026-12-14 15:00", "", "interaction"},
    // near-misses: the half of the day unknown
    {kMonEve, "3点开会", "", "", nullptr},
    {kMonEve, "十点开会", "", "", nullptr},
};

// A call still to be made is an action, and one told with 了 or 过 is an interaction.
const Line kKinds[] = {
    {kMonEve, "给老王打电话", "", "", "action"},
    {kMonEve, "要打电话给张三", "", "", "action"},
    {kMonEve, "记得给妈妈打电话", "", "", "action"},
    {kMonEve, "明天给张三打电话", "2026-12-15 20:00", "", "action"},
    {kMonEve, "今晚9点给妈妈打电话", "2026-12-14 21:00", "", "action"},
    {kMonEve, "和张三打了电话", "", "", "interaction"},
    {kMonEve, "跟老王通了电话", "", "", "interaction"},
    {kMonEve, "和李四聊过", "", "", "interaction"},
    {kMonEve, "见了张三", "", "", "interaction"},
    {kMonEve, "昨天给老王打了电话", "2026-12-13 20:00", "", "interaction"},
    {kMonEve, "刚和张三聊了聊", "", "", "interaction"},
    // near-misses: the words without the call or the past
    {kMonEve, "和张三打电话", "", "", "interaction"},
    {kMonEve, "明天和张三见面", "2026-12-15 20:00", "", "event"},
};

// A weekday written beside an explicit date must agree with it and not shift the day. A morning
// range up to 12 ends at noon, while an evening range up to 12 ends at midnight of the next day.
const Line kBesideTheDate[] = {
    // the weekday of a date already read is that day, and its clock follows it
    {kWedMorning, "1月5日（周二）下午2点开会", "2027-01-05 14:00", "", nullptr},
    {kWedMorning, "12月25日周五晚上聚餐", "2026-12-25 20:00", "", nullptr},
    {kWedMorning, "12月18号周五下午3点", "2026-12-18 15:00", "", nullptr},
    // a morning's range up to 12 ends at noon
    {kWedMorning, "上午10点到12点培训", "2026-12-16 10:00", "2026-12-16 12:00", nullptr},
    {kWedMorning, "明天上午11:00-12:00评审", "2026-12-17 11:00", "2026-12-17 12:00", nullptr},
    // one of two days: no time
    {kWedMorning, "明后天交报告", "", "", nullptr},
    {kWedMorning, "周四五找时间聊", "", "", nullptr},
    // near-misses
    {kWedMorning, "明天（周四）上午9点", "2026-12-17 09:00", "", nullptr},
    {kWedMorning, "周五下午四点开会", "2026-12-18 16:00", "", nullptr},
    {kWedMorning, "周五四楼开会", "2026-12-18 09:00", "", nullptr},
    {kWedMorning, "晚上10点到12点", "2026-12-16 22:00", "2026-12-17 00:00", nullptr},
    {kWedMorning, "后天交报告", "2026-12-18 08:00", "", nullptr},
};
// clang-format on

TEST(QuickPhrases, LongerPhrasesAroundAKnownOne) { check(kLongerPhrases, std::size(kLongerPhrases)); }
TEST(QuickPhrases, CountsAndLabelsAreNoTimes) { check(kCountsAndLabels, std::size(kCountsAndLabels)); }
TEST(QuickPhrases, CompoundSpansAndRanges) { check(kSpansAndRanges, std::size(kSpansAndRanges)); }
TEST(QuickPhrases, FullWidthFormsFolded) { check(kFullWidth, std::size(kFullWidth)); }
TEST(QuickPhrases, EverydayDayWords) { check(kEverydayDayWords, std::size(kEverydayDayWords)); }
TEST(QuickPhrases, PastLinesKeepPastDates) { check(kPastLines, std::size(kPastLines)); }
TEST(QuickPhrases, NoPassedInstantForAPlan) { check(kNoPastPlans, std::size(kNoPastPlans)); }
TEST(QuickPhrases, CallsToMakeAndCallsMade) { check(kKinds, std::size(kKinds)); }
TEST(QuickPhrases, WeekdaysBesideTheirDateAndOpenDays) { check(kBesideTheDate, std::size(kBesideTheDate)); }

// Text around a line, kept apart by punctuation, changes neither its time
// nor its range: what the phrases say is read from the phrases alone.
TEST(QuickPhrases, SurroundingTextChangesNoReading) {
    // Characters that make no time phrase and say nothing of the past.
    const std::vector<std::string> pool = {"我", "你", "他", "们", "去",  "公司", "客户", "买", "东西", "书店", "家里",
                                           "的", "吧", "啊", "好", "xyz", "qkv",  " ",    ",",  ";",    "!"};
    // Pick(5) indexes this array, so the count of separators and that argument must stay equal.
    const std::string separators[] = {"，", "。", " , ", "；", "\n"};
    // A fixed seed gives the same generated texts on every run, so a failure can be reproduced.
    std::mt19937 rng(20261219);  // fixed: the same texts on every run
    // Draws uniformly from 0 to n-1. Every call here passes a positive n.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    // Joins zero to seven pieces from the pool, since pick(8) yields 0 to 7, so the filler is
    // sometimes empty.
    auto filler = [&] {
        std::string out;
        for (std::size_t n = pick(8); n > 0; --n) out += pool[pick(pool.size())];
        return out;
    };
    // Each pair carries a table's rows, after the array decays to a pointer, together with its
    // count. Only due and end are checked below, so the kind column plays no part here.
    for (const auto& [lines, n] :
         {std::pair{kLongerPhrases, std::size(kLongerPhrases)},
          std::pair{kCountsAndLabels, std::size(kCountsAndLabels)},
          std::pair{kSpansAndRanges, std::size(kSpansAndRanges)}, std::pair{kFullWidth, std::size(kFullWidth)},
          std::pair{kEverydayDayWords, std::size(kEverydayDayWords)}, std::pair{kPastLines, std::size(kPastLines)},
          std::pair{kNoPastPlans, std::size(kNoPastPlans)}, std::pair{kBesideTheDate, std::size(kBesideTheDate)}}) {
        for (std::size_t k = 0; k < n; ++k) {
            const Line& line = lines[k];
            // Ten different random surroundings for each row.
            for (int round = 0; round < 10; ++round) {
                // A separator always sits between the filler and the phrase, so surrounding
                // characters never join the phrase's own words.
                std::string text = filler() + separators[pick(5)] + line.text + separators[pick(5)] + filler();
                // An empty book means no contact can be matched, and a filler piece cannot be read
                // as a name.
                auto item = quick::parse(text, {}, moment(line.at), shanghai());
                // ASSERT ends the test at the first mismatch and prints the whole generated text,
                // which the row alone would not show.
                ASSERT_EQ(local_text(item.due), line.due) << text;
                ASSERT_EQ(local_text(item.end), line.end) << text;
            }
        }
    }
}

// Fills a Candidate in its member order: id, nickname, a third member left empty, and the optional
// phone.
quick::Candidate person(std::string id, std::string nickname, std::optional<std::string> phone = std::nullopt) {
    return {std::move(id), std::move(nickname), std::nullopt, std::move(phone)};
}

// Strangers: a name that is also a word, a short nickname inside a longer
// word, four digits that are no phone.  The prepared address book agrees
// with the plain list on every line.
TEST(QuickPhrases, NoStrangers) {
    // Nicknames that are also time words (凌晨, 小时, 春天), short names found inside longer words (mom
    // in momo), and phones whose last four digits look like a year or a room number.
    const std::vector<quick::Candidate> book = {
        person("lc", "凌晨"),
        person("xs", "小时"),
        person("ct", "春天"),
        person("mom", "mom"),
        person("sandy", "Sandy"),
        person("tom", "Tom"),
        person("p2026", "Zed", "139-0000-2026"),
        person("p1234", "Yan", "13900001234"),
        person("zs", "张三"),
        person("lw", "老王", "13700001203"),
    };
    // An empty contact means none is expected. It is compared against contact_id.value_or("").
    struct Want {
        const char* text;
        const char* contact;  // "" for none
    } cases[] = {
        {"明天凌晨3点出发", ""},
        {"和凌晨吃饭", "lc"},
        {"2小时后开会", ""},
        {"跟小时聊了", "xs"},
        {"春天来了去踏青", ""},
        {"和春天吃饭", "ct"},
        {"momo的生日", ""},
        {"call mom tonight", "mom"},
        {"standup at 10", ""},
        {"lunch with Sandy", "sandy"},
        {"2026年计划", ""},
        {"2026个人目标", ""},
        {"电话2026", "p2026"},
        {"tel: 2026", "p2026"},
        {"给1234打个电话", "p1234"},
        {"会议室1234", ""},
        {"张三 电话1234", "zs"},
        {"回 13900001234", "p1234"},
        {"139-0000-2026 回电话", "p2026"},
        {"老王 1203", "lw"},
        {"Tomorrow meet Tom", "tom"},
        {"meeting tomorrow", ""},
    };
    // The index is built once from the same book. Parse_with must agree with the plain-list parse
    // on the matched id and on its score.
    const quick::ContactIndex index(book);
    const auto now = moment(kMonEve);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto item = quick::parse(c.text, book, now, shanghai());
        EXPECT_EQ(item.contact_id.value_or(""), c.contact);
        auto indexed = quick::parse_with(c.text, index, now, shanghai());
        EXPECT_EQ(indexed.contact_id, item.contact_id);
        EXPECT_EQ(indexed.contact_match_score, item.contact_match_score);
    }
}

// A range's end goes out as "end" right after "due"; a line without a range has none.
TEST(QuickPhrases, RangeEndInTheProposal) {
    // Converting the result to ordered_json keeps keys in the order the serializer wrote them,
    // which lets the key positions below be checked.
    nlohmann::ordered_json j = quick::parse("明天下午2点到4点开会", {}, moment(kMonEve), shanghai());
    // 14:00 in Shanghai (UTC+8) on 15 December is 06:00Z, and 16:00 is 08:00Z.
    EXPECT_EQ(j["due"], "2026-12-15T06:00:00Z");
    EXPECT_EQ(j["end"], "2026-12-15T08:00:00Z");
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // Due must be the third key, with end immediately after it.
    EXPECT_EQ(keys[2], "due");
    EXPECT_EQ(keys[3], "end");
    nlohmann::ordered_json plain = quick::parse("明天下午2点开会", {}, moment(kMonEve), shanghai());
    // Without a range, the end key is left out rather than written with an empty value.
    EXPECT_FALSE(plain.contains("end"));
}

}  // namespace
