// A time only from a phrase read whole: family by family, lines as users
// type them, at three clocks in Shanghai — a Monday morning, a Sunday near
// midnight and the last afternoon of a month.  Every time word of a line
// is either part of the phrase the time was read from or positively no
// time (a label, a count, a quantity, a frequency, a name in the book);
// anything else leaves the line without a time.  Near-misses sit beside
// the lines they resemble.
#include <string>
#include <vector>

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include "quick/index.hpp"
#include "quick/quick.hpp"
#include "quick/shanghai.hpp"

namespace {

using namespace std::chrono;

using quicktest::local;
using quicktest::local_text;
using quicktest::shanghai;

// Four clocks: Monday 2026-12-14 09:00, Sunday 2026-12-20 23:30, Monday 2026-11-30 15:20 (the
// month's last day) and Friday 2026-12-18 16:00.
enum Clock { kMonMorning, kSunLate, kMonthEnd, kFriAfternoon };

timeutil::TimePoint moment(Clock c) {
    switch (c) {
        case kMonMorning:
            return local(2026, 12, 14, 9, 0);  // Monday
        case kSunLate:
            return local(2026, 12, 20, 23, 30);  // Sunday
        case kMonthEnd:
            return local(2026, 11, 30, 15, 20);  // Monday, the month's last day
        case kFriAfternoon:
            return local(2026, 12, 18, 16, 0);
    }
    // An enum value outside the four cases gives a default time point.
    return {};
}

// Eighteen contacts keyed by short ids, none with a separate name and only Yan with a phone.
// Several nicknames are also ordinary words or hold time words (高兴, 白云, 春天, Bill, May, Will, Mark,
// 王国庆, 周一鸣), and the tables below test both readings.
std::vector<quick::Candidate> book() {
    auto person = [](const char* id, const char* nickname, std::optional<std::string> phone = std::nullopt) {
        // Positional fields: id, nickname, no name, then the phone.
        return quick::Candidate{id, nickname, std::nullopt, std::move(phone)};
    };
    return {
        person("zs", "张三"),   person("lw", "老王"),    person("zg", "志刚"),
        person("gx", "高兴"),   person("by", "白云"),    person("ww", "王五"),
        person("bill", "Bill"), person("may", "May"),    person("will", "Will"),
        person("mark", "Mark"), person("tom", "Tom"),    person("ann", "Ann"),
        person("ct", "春天"),   person("zh", "周华"),    person("yan", "Yan", "13900001234"),
        person("gq", "王国庆"), person("zym", "周一鸣"), person("ls", "李四"),
    };
}

// One row: the clock it is parsed at and what it should read.
struct Line {
    Clock at;
    const char* text;
    const char* due;      // local "YYYY-MM-DD HH:MM", "" for none
    const char* kind;     // nullptr: not checked here
    const char* contact;  // nullptr: not checked here; "" for none
};

// Parses each row twice: through quick::parse with the contact list, and through parse_with with
// an index built once. Both must give the same due time and contact. The due time, kind and
// contact from the table are checked on the first result, and SCOPED_TRACE adds the row's text to
// any failure.
void check(const Line* lines, std::size_t n) {
    const auto contacts = book();
    const quick::ContactIndex index(contacts);
    for (std::size_t k = 0; k < n; ++k) {
        const Line& line = lines[k];
        SCOPED_TRACE(line.text);
        auto item = quick::parse(line.text, contacts, moment(line.at), shanghai());
        // "" in the table asserts that the line has no due time.
        EXPECT_EQ(local_text(item.due), line.due);
        if (line.kind != nullptr) {
            EXPECT_STREQ(quick::kind_name(item.kind), line.kind);
        }
        if (line.contact != nullptr) {
            // value_or("") makes "" in the table assert no contact at all.
            EXPECT_EQ(item.contact_id.value_or(""), line.contact);
        }
        auto indexed = quick::parse_with(line.text, index, moment(line.at), shanghai());
        EXPECT_EQ(indexed.due, item.due);
        EXPECT_EQ(indexed.contact_id, item.contact_id);
    }
}

// clang-format off
const Line kPastMarkers[] = {
    {kMonMorning, "明天要开会了", "2026-12-15 09:00", "event", nullptr},
    {kMonMorning, "周三就要交报告了", "2026-12-16 09:00", "action", nullptr},
    {kMonMorning, "快到周五了，周五下午3点复盘", "2026-12-18 15:00", nullptr, nullptr},
    {kMonMorning, "周四别迟到了", "2026-12-17 09:00", nullptr, nullptr},
    {kMonMorning, "辛苦了，周五下午两点再碰头", "2026-12-18 14:00", "event", nullptr},
    {kMonMorning, "麻烦了，周三上午10点送过来", "2026-12-16 10:00", nullptr, nullptr},
    {kMonMorning, "对了，周四下午3点和老王开会", "2026-12-17 15:00", "event", "lw"},
    {kMonMorning, "和志刚周三下午3点开会", "2026-12-16 15:00", "event", "zg"},
    {kMonMorning, "周五晚上7点志刚请吃饭", "2026-12-18 19:00", nullptr, "zg"},
    {kMonMorning, "已经通知大家周三下午开会", "2026-12-16 14:00", "event", nullptr},
    {kMonMorning, "bring the signed copy on Friday", "2026-12-18 09:00", "action", nullptr},
    {kSunLate, "周三就要交报告了", "2026-12-23 09:00", "action", nullptr},
    {kMonthEnd, "对了，周五下午3点和张三开会", "2026-12-04 15:00", "event", "zs"},
    // near-misses: told of the past
    {kMonMorning, "周三和老王开了会", "2026-12-09 09:00", "interaction", "lw"},
    {kMonMorning, "刚和张三吃了饭", "", "interaction", "zs"},
    {kMonMorning, "周三已经交了报告", "2026-12-09 09:00", nullptr, nullptr},
    {kMonMorning, "signed the contract on Friday", "2026-12-11 09:00", "interaction", nullptr},
};

// Named days roll forward to their next date. From Monday 2026-12-14, 元旦 is 2027-01-01 and 国庆节 is
// 2027-10-01, since October has passed. "Apr 3" and "4.3" give 2027-04-03, and "the 20th" gives
// 2026-12-20, since it is still ahead. 春节 and 中秋 give no time even with a clock.
const Line kDatePhrases[] = {
    {kMonMorning, "元旦上午10点聚会", "2027-01-01 10:00", nullptr, nullptr},
    {kMonMorning, "圣诞节晚上8点聚餐", "2026-12-25 20:00", nullptr, nullptr},
    {kMonMorning, "国庆节下午2点出发", "2027-10-01 14:00", nullptr, nullptr},
    {kMonMorning, "明年3月5号下午3点复查", "2027-03-05 15:00", nullptr, nullptr},
    {kMonMorning, "Apr 3 at 3pm dentist", "2027-04-03 15:00", nullptr, nullptr},
    {kMonMorning, "April 3 3pm dentist", "2027-04-03 15:00", nullptr, nullptr},
    {kMonMorning, "dentist on the 20th at 3pm", "2026-12-20 15:00", nullptr, nullptr},
    {kMonMorning, "4/3下午3点体检", "2027-04-03 15:00", nullptr, nullptr},
    {kMonMorning, "4.3下午3点体检", "2027-04-03 15:00", nullptr, nullptr},
    {kMonthEnd, "元旦上午10点聚会", "2027-01-01 10:00", nullptr, nullptr},
    {kSunLate, "12/24晚上7点平安夜聚餐", "2026-12-24 19:00", nullptr, nullptr},
    // near-misses: a date phrase not read whole gives no time, never the clock on today
    {kMonMorning, "春节下午3点拜年", "", nullptr, nullptr},
    {kMonMorning, "中秋晚上7点吃饭", "", nullptr, nullptr},
    {kMonMorning, "后年1月上午9点", "", nullptr, nullptr},
    {kMonMorning, "in April at 3pm", "", nullptr, nullptr},
    {kMonMorning, "v4.3 release at 3pm", "2026-12-14 15:00", nullptr, nullptr},
    {kMonMorning, "跑了4.3公里", "", nullptr, nullptr},
};

// A number before 号 and a noun is a label, so only the line's day word is read. 明天 alone gives
// 09:00 from the Monday clock but 15:00 from the month-end clock. N号 before a time word, 前, 和, a
// verb, punctuation or the end is a day of this month, or of the next month once passed: from
// 11-30, 5号 is 2026-12-05.
const Line kLabels[] = {
    {kMonMorning, "明天5号电池买两节", "2026-12-15 09:00", nullptr, nullptr},
    {kMonMorning, "周五下午3点在8号门集合", "2026-12-18 15:00", nullptr, nullptr},
    {kMonMorning, "周三下午2点3号出口见", "2026-12-16 14:00", nullptr, nullptr},
    {kMonMorning, "明天讨论2号议题", "2026-12-15 09:00", nullptr, nullptr},
    {kMonMorning, "明天取4号储物柜的快递", "2026-12-15 09:00", nullptr, nullptr},
    {kMonMorning, "周四下午3点在5号教室上课", "2026-12-17 15:00", nullptr, nullptr},
    {kMonMorning, "明天早上9点到7号桌", "2026-12-15 09:00", nullptr, nullptr},
    {kMonMorning, "周五坐3号电梯到顶楼", "2026-12-18 09:00", nullptr, nullptr},
    {kSunLate, "明天下午把6号工位收拾好", "2026-12-21 14:00", nullptr, nullptr},
    {kMonthEnd, "明天去2号登机口接人", "2026-12-01 15:00", nullptr, nullptr},
    // a day of the month: followed by a time word, 前/后, a verb, punctuation or the end
    {kMonMorning, "20号下午3点开会", "2026-12-20 15:00", nullptr, nullptr},
    {kMonMorning, "25号前交报告", "2026-12-25 09:00", nullptr, nullptr},
    {kMonMorning, "18号和张三吃饭", "2026-12-18 09:00", nullptr, "zs"},
    {kMonMorning, "交房租20号", "2026-12-20 09:00", nullptr, nullptr},
    {kMonMorning, "16号见客户", "2026-12-16 09:00", nullptr, nullptr},
    {kMonthEnd, "5号交报告。", "2026-12-05 09:00", nullptr, nullptr},
    {kMonMorning, "20号起开始值班", "2026-12-20 09:00", nullptr, nullptr},
    {kMonMorning, "18号周五晚上聚餐", "2026-12-18 20:00", nullptr, nullptr},
    // near-misses: a label alone is no time
    {kMonMorning, "5号电池没电了", "", nullptr, nullptr},
    {kMonMorning, "去3号出口", "", nullptr, nullptr},
};

// 差 subtracts and 过 adds: 下午3点差一刻 is 15:00 minus 15 minutes, 14:45, and 3点过5分 is 15:05. "An hour
// and a half" from 09:00 is 10:30. A number with 点 before a noun such as 风险 is a count, not an
// hour: with 明天 only the day is read, and without it there is no time. 差一点 leaves 明天下午 at 14:00.
const Line kClockPhrases[] = {
    {kMonMorning, "明天下午差一刻3点开会", "2026-12-15 14:45", nullptr, nullptr},
    {kMonMorning, "明天下午3点差一刻开会", "2026-12-15 14:45", nullptr, nullptr},
    {kMonMorning, "明天下午差5分3点开会", "2026-12-15 14:55", nullptr, nullptr},
    {kMonMorning, "明天下午3点过一刻开会", "2026-12-15 15:15", nullptr, nullptr},
    {kMonMorning, "明天下午3点过5分开会", "2026-12-15 15:05", nullptr, nullptr},
    {kMonMorning, "meeting in an hour and a half", "2026-12-14 10:30", nullptr, nullptr},
    {kMonMorning, "call Bob in an hour and a half", "2026-12-14 10:30", nullptr, nullptr},
    {kMonMorning, "明天讨论3点风险", "2026-12-15 09:00", nullptr, nullptr},
    {kMonMorning, "明天汇报两点进展", "2026-12-15 09:00", nullptr, nullptr},
    {kMonMorning, "明天整理三点意见", "2026-12-15 09:00", nullptr, nullptr},
    {kSunLate, "明天下午差一刻5点接孩子", "2026-12-21 16:45", nullptr, nullptr},
    {kMonthEnd, "明天上午10点过一刻开会", "2026-12-01 10:15", nullptr, nullptr},
    // near-misses
    {kMonMorning, "明天下午差一点迟到", "2026-12-15 14:00", nullptr, nullptr},
    {kMonMorning, "讨论3点风险", "", nullptr, nullptr},
    {kMonMorning, "下午汇报两点进展", "", nullptr, nullptr},
};

// A digit may stand for the weekday. 下周3 is 12-23 both from Monday 12-14 and from Sunday 12-20, so
// that Sunday belongs to the week of 12-14. In a line whose first clause says 今天, today at 09:00
// wins over a later clause's time. 每周, 一周一次, 两周一次 and 一周两次 are frequencies, and 然后天台 holds no 后天.
const Line kWeekAndDay[] = {
    {kMonMorning, "下周3开会", "2026-12-23 09:00", "event", nullptr},
    {kMonMorning, "下周 五交报告", "2026-12-25 09:00", nullptr, nullptr},
    {kMonMorning, "周3下午2点", "2026-12-16 14:00", nullptr, nullptr},
    {kMonMorning, "星期5晚上聚餐", "2026-12-18 20:00", nullptr, nullptr},
    {kMonMorning, "今天开会，明天下午3点见客户", "2026-12-14 09:00", nullptr, nullptr},
    {kMonMorning, "今天整理材料，明天上午10点提交", "2026-12-14 09:00", nullptr, nullptr},
    {kMonMorning, "明天上午10点提交，今天整理", "2026-12-15 10:00", nullptr, nullptr},
    {kSunLate, "下周3开会", "2026-12-23 09:00", nullptr, nullptr},
    {kMonthEnd, "下周 一交报告", "2026-12-07 09:00", nullptr, nullptr},
    {kMonthEnd, "下周三开会", "2026-12-09 09:00", nullptr, nullptr},
    // near-misses: a frequency and a day word inside another word give no time
    {kMonMorning, "每周一次复盘", "", nullptr, nullptr},
    {kMonMorning, "一周一次和老王吃饭", "", nullptr, "lw"},
    {kMonMorning, "两周一次例会", "", nullptr, nullptr},
    {kMonMorning, "一周两次健身", "", nullptr, nullptr},
    {kMonMorning, "每周一开会", "", nullptr, nullptr},
    {kMonMorning, "开完会然后天台见", "", nullptr, nullptr},
};

// A past-tense line with only a clock takes that clock's latest time not after now. From Monday
// 09:00, 下午三点 is 12-13 15:00 but 上午8点 is today at 08:00. From 11-30 15:20, 上午10点 is the same day
// and 晚上8点 the day before. A bare 3点 gives none, and plans with the same clocks take the coming
// time.
const Line kPastClocks[] = {
    {kMonMorning, "下午三点和张三开了会", "2026-12-13 15:00", "interaction", "zs"},
    {kMonMorning, "晚上8点给老王打了电话", "2026-12-13 20:00", "interaction", "lw"},
    {kMonMorning, "上午8点和张三通了电话", "2026-12-14 08:00", "interaction", "zs"},
    {kMonMorning, "下午2点给老王打过电话", "2026-12-13 14:00", "interaction", "lw"},
    {kSunLate, "下午三点和张三开了会", "2026-12-20 15:00", "interaction", "zs"},
    {kSunLate, "晚上9点和张三吃过饭了", "2026-12-20 21:00", "interaction", "zs"},
    {kMonthEnd, "上午10点和老王开了会", "2026-11-30 10:00", "interaction", "lw"},
    {kMonthEnd, "晚上8点和老王开了会", "2026-11-29 20:00", "interaction", "lw"},
    {kMonMorning, "3点开了会", "", "interaction", nullptr},
    // near-misses: plans keep the coming time
    {kMonMorning, "下午3点开会", "2026-12-14 15:00", "event", nullptr},
    {kMonMorning, "下午3点要给老王打电话", "2026-12-14 15:00", "action", "lw"},
    {kMonthEnd, "晚上8点和老王开会", "2026-11-30 20:00", "event", "lw"},
};

// From Sunday 23:30, 今晚 gives 23:45 the same night, while 今天下午 and 今天上午 have passed and give none.
// From 15:20, 今天下午 gives 16:00 and 今早 gives none. What was already done keeps the earlier hour,
// 14:00 for 今天下午.
const Line kLatePlans[] = {
    {kSunLate, "今晚给妈妈打电话", "2026-12-20 23:45", "action", nullptr},
    {kSunLate, "今晚开会", "2026-12-20 23:45", "event", nullptr},
    {kSunLate, "tonight call mom", "2026-12-20 23:45", nullptr, nullptr},
    {kSunLate, "今天下午开会", "", nullptr, nullptr},
    {kSunLate, "今天上午交报告", "", nullptr, nullptr},
    {kMonthEnd, "今天下午开会", "2026-11-30 16:00", nullptr, nullptr},
    {kMonthEnd, "今早交报告", "", nullptr, nullptr},
    {kMonthEnd, "今晚开会", "2026-11-30 20:00", nullptr, nullptr},
    {kSunLate, "明晚开会", "2026-12-21 20:00", nullptr, nullptr},
    {kSunLate, "明天下午开会", "2026-12-21 14:00", nullptr, nullptr},
    {kMonMorning, "今晚开会", "2026-12-14 20:00", nullptr, nullptr},
    // near-miss: what happened earlier keeps its hour
    {kSunLate, "今天下午和张三开了会", "2026-12-20 14:00", "interaction", "zs"},
};

// A nickname that is also a word needs a cue: 和高兴 and 和白云 name people, while 见到你很高兴 and 白云机场 do
// not. In 老王五一, 老王 is the contact and 五一 is 2027-05-01. Lowercase bill, may, will and mark name
// nobody, but 见Mark and 和will do. The tail 1234 names Yan only after 电话. From Sunday 23:30,
// "tomorrow" keeps the hour 23:00.
const Line kNames[] = {
    {kMonMorning, "见到你很高兴", "", nullptr, ""},
    {kMonMorning, "和高兴吃饭", "", nullptr, "gx"},
    {kMonMorning, "明天去白云机场接人", "2026-12-15 09:00", nullptr, ""},
    {kMonMorning, "和白云喝咖啡", "", nullptr, "by"},
    {kMonMorning, "老王五一去旅游", "2027-05-01 09:00", nullptr, "lw"},
    {kMonMorning, "和王五吃饭", "", nullptr, "ww"},
    {kMonMorning, "pay the bill tomorrow", "2026-12-15 09:00", nullptr, ""},
    {kMonMorning, "lunch with bill", "", nullptr, "bill"},
    {kMonMorning, "may I call you tomorrow", "2026-12-15 09:00", nullptr, ""},
    {kMonMorning, "will finish the report", "", nullptr, ""},
    {kMonMorning, "mark the calendar", "", nullptr, ""},
    {kMonMorning, "见Mark", "", nullptr, "mark"},
    {kMonMorning, "和will吃饭", "", nullptr, "will"},
    {kMonMorning, "信用卡尾号1234还款", "", nullptr, ""},
    {kMonMorning, "卡号1234", "", nullptr, ""},
    {kMonMorning, "号码1234的快递", "", nullptr, ""},
    {kMonMorning, "电话1234", "", nullptr, "yan"},
    {kMonMorning, "和Tom对一下方案", "", nullptr, "tom"},
    {kMonMorning, "Ann生日", "", nullptr, "ann"},
    {kMonMorning, "明天接Tom", "2026-12-15 09:00", nullptr, "tom"},
    {kMonMorning, "和春天吃饭", "", nullptr, "ct"},
    {kMonMorning, "给春天过生日", "", nullptr, "ct"},
    {kMonMorning, "春天来了", "", nullptr, ""},
    {kMonMorning, "下周一和华哥开会", "2026-12-21 09:00", nullptr, ""},
    {kSunLate, "Bill's birthday tomorrow", "2026-12-21 23:00", nullptr, "bill"},
    {kMonthEnd, "call Will tomorrow", "2026-12-01 15:00", nullptr, "will"},
};

// A plan never takes a time already past: from Friday 16:00, 这周三 and 本月14号 give none. Today named
// as "this friday", or 11月30日 at month end, keeps the hour of now, 16:00 and 15:00. 今晚12点前 from
// 23:30 is midnight ahead, 12-21 00:00. Only this table uses the Friday clock.
const Line kPlansBehind[] = {
    {kSunLate, "今晚十点开会", "", "event", nullptr},
    {kSunLate, "今天下午3点开会", "", nullptr, nullptr},
    {kSunLate, "today 3pm meeting", "", nullptr, nullptr},
    {kSunLate, "今晚11点", "", nullptr, nullptr},
    {kFriAfternoon, "今天下午2点到4点", "", nullptr, nullptr},
    {kMonMorning, "今天凌晨两点上线", "", nullptr, nullptr},
    {kFriAfternoon, "这周三开会", "", nullptr, nullptr},
    {kFriAfternoon, "本周四交", "", nullptr, nullptr},
    {kFriAfternoon, "this wednesday", "", nullptr, nullptr},
    {kFriAfternoon, "本月14号", "", nullptr, nullptr},
    {kSunLate, "本周五交报告", "", nullptr, nullptr},
    {kMonthEnd, "本月15号", "", nullptr, nullptr},
    // today named as a day of this week or month keeps the hour of now, as 今天 does
    {kFriAfternoon, "this friday", "2026-12-18 16:00", nullptr, nullptr},
    {kMonthEnd, "这个月底", "2026-11-30 15:00", nullptr, nullptr},
    {kMonthEnd, "11月30日交报告", "2026-11-30 15:00", nullptr, nullptr},
    {kMonthEnd, "2026-11-30交报告", "2026-11-30 15:00", nullptr, nullptr},
    {kSunLate, "平安夜前交", "2026-12-24 09:00", nullptr, nullptr},
    // near-misses: a time still ahead, and what was done
    {kSunLate, "今晚12点前交", "2026-12-21 00:00", nullptr, nullptr},
    {kFriAfternoon, "今天下午5点开会", "2026-12-18 17:00", nullptr, nullptr},
    {kFriAfternoon, "这周六加班", "2026-12-19 09:00", nullptr, nullptr},
    {kMonMorning, "这周五前交报告", "2026-12-18 09:00", nullptr, nullptr},
    {kFriAfternoon, "这周三和张三吃了饭", "2026-12-16 09:00", "interaction", "zs"},
    {kSunLate, "今天下午3点和老王开了会", "2026-12-20 15:00", "interaction", "lw"},
};

// A recurring line gives no time, even with a clock. A one-off time written beside the frequency
// is read: 下次明天下午3点 gives 12-15 15:00.
const Line kFrequencies[] = {
    {kMonMorning, "每周三下午3点例会", "", nullptr, nullptr},
    {kMonMorning, "每天早上8点吃药", "", nullptr, nullptr},
    {kMonMorning, "每个月15号还款", "", nullptr, nullptr},
    {kMonMorning, "每周一上午10点例会", "", nullptr, nullptr},
    {kMonMorning, "every monday 9am standup", "", nullptr, nullptr},
    {kMonMorning, "each Friday review", "", nullptr, nullptr},
    {kMonMorning, "every 2 weeks on Friday at 3pm", "", nullptr, nullptr},
    // near-misses: a time of its own beside a frequency
    {kMonMorning, "每两周一次，下次明天下午3点", "2026-12-15 15:00", nullptr, nullptr},
    {kMonMorning, "每周一次，周五下午3点复盘", "2026-12-18 15:00", nullptr, nullptr},
    {kMonMorning, "every one of them tomorrow", "2026-12-15 09:00", nullptr, nullptr},
};

// After 一下, a day word stands alone: 看一下下周 reads 下周 (12-21 09:00), and 商量一下周五 reads 周五 (12-18),
// not 下周五. 王国庆 and 周一鸣 are contacts, and the 国庆 and 周一 inside them are not read as days. Standing
// alone, 周一下午3点 on the Monday clock is the next Monday, 12-21 15:00.
const Line kInsideOtherWords[] = {
    {kMonMorning, "看一下下周的安排", "2026-12-21 09:00", nullptr, nullptr},
    {kMonMorning, "商量一下周五的事", "2026-12-18 09:00", nullptr, nullptr},
    {kMonMorning, "跟妈妈说一下周末回家", "2026-12-19 09:00", nullptr, nullptr},
    {kMonMorning, "等一下下午3点开会", "2026-12-14 15:00", nullptr, nullptr},
    {kMonMorning, "明天一下午都在开会", "2026-12-15 09:00", nullptr, nullptr},
    {kMonMorning, "王国庆明天来", "2026-12-15 09:00", nullptr, "gq"},
    {kMonMorning, "和王国庆下午3点开会", "2026-12-14 15:00", "event", "gq"},
    {kMonMorning, "周一鸣明天到", "2026-12-15 09:00", nullptr, "zym"},
    {kMonMorning, "和周一鸣吃饭", "", "interaction", "zym"},
    // near-misses: the same words as time
    {kMonMorning, "周一下午3点开会", "2026-12-21 15:00", nullptr, ""},
    {kMonMorning, "下周一下午", "2026-12-21 14:00", nullptr, nullptr},
    {kMonMorning, "国庆节和老王去旅游", "2027-10-01 09:00", nullptr, "lw"},
};

// Two hours or weekdays offered as a choice (3、4点, 3或4点, 周四、五) give no time. A range of days gives
// its first day at 09:00, so 20-25号 is 12-20. 1、2号楼 and 3-5号楼 number buildings, and a range
// running backwards, 25-20号, gives none.
const Line kOpenHoursAndDayRanges[] = {
    {kMonMorning, "明天3、4点", "", nullptr, nullptr},
    {kMonMorning, "明天下午3、4点", "", nullptr, nullptr},
    {kMonMorning, "明天下午3或4点", "", nullptr, nullptr},
    {kMonMorning, "下周四、五找时间", "", nullptr, nullptr},
    {kMonMorning, "下个月第一周出差", "", nullptr, nullptr},
    {kMonMorning, "20-25号出差", "2026-12-20 09:00", nullptr, nullptr},
    {kMonMorning, "20到25号休假", "2026-12-20 09:00", nullptr, nullptr},
    {kMonMorning, "12月20-25日出差", "2026-12-20 09:00", nullptr, nullptr},
    // near-misses
    {kMonMorning, "明天去1、2号楼", "2026-12-15 09:00", nullptr, nullptr},
    {kMonMorning, "3-5号楼", "", nullptr, nullptr},
    {kMonMorning, "25-20号", "", nullptr, nullptr},
    {kMonMorning, "周四、周五都行", "", nullptr, nullptr},
};

// "half past 3 pm" is 15:30, "quarter to 5 pm" 16:45 and "eod" 18:00. "3 weeks from now" is 21
// days after 12-14, 2027-01-04. 一刻钟后 and 三刻钟后 add 15 and 45 minutes to 09:00. A span gives its
// start, 14:00 for "between 2 and 4pm". "end of next week" and "4ish" without "at" give none.
// "2moro" and "2nite" are read, "12mo" is not.
const Line kEnglishAndSpans[] = {
    {kMonMorning, "half past 3 pm tomorrow", "2026-12-15 15:30", nullptr, nullptr},
    {kMonMorning, "quarter to 5 pm tomorrow", "2026-12-15 16:45", nullptr, nullptr},
    {kMonMorning, "quarter past 10 tomorrow", "2026-12-15 10:15", nullptr, nullptr},
    {kMonMorning, "by end of next month", "2027-01-31 09:00", nullptr, nullptr},
    {kMonMorning, "end of month", "2026-12-31 09:00", nullptr, nullptr},
    {kMonMorning, "end of next week", "", nullptr, nullptr},
    {kMonMorning, "eod tomorrow", "2026-12-15 18:00", nullptr, nullptr},
    {kMonMorning, "3 weeks from now", "2027-01-04 09:00", nullptr, nullptr},
    {kMonMorning, "一刻钟后出发", "2026-12-14 09:15", nullptr, nullptr},
    {kMonMorning, "三刻钟后", "2026-12-14 09:45", nullptr, nullptr},
    {kMonMorning, "mtg w Bill 2moro 3pm", "2026-12-15 15:00", nullptr, "bill"},
    {kMonMorning, "tomorrow between 2 and 4pm", "2026-12-15 14:00", nullptr, nullptr},
    {kMonMorning, "lunch w/ Ann Thurs noon", "2026-12-17 12:00", nullptr, "ann"},
    {kMonMorning, "Fri at 4pm drinks", "2026-12-18 16:00", nullptr, nullptr},
    {kMonMorning, "next month on the 5th", "2027-01-05 09:00", nullptr, nullptr},
    {kMonMorning, "this month on the 20th", "2026-12-20 09:00", nullptr, nullptr},
    {kMonMorning, "4ish tomorrow", "", nullptr, nullptr},
    {kMonMorning, "call mom 2nite", "2026-12-14 20:00", nullptr, nullptr},
    // near-misses
    {kMonMorning, "at the end of the road tomorrow", "2026-12-15 09:00", nullptr, nullptr},
    {kMonMorning, "in half an hour", "2026-12-14 09:30", nullptr, nullptr},
    {kMonMorning, "2 more days", "", nullptr, nullptr},
    {kMonMorning, "12mo plan tomorrow", "2026-12-15 09:00", nullptr, nullptr},
    {kMonMorning, "tomorrow with Tom and 4 others", "2026-12-15 09:00", nullptr, "tom"},
    {kMonMorning, "sun and sand at noon", "2026-12-14 12:00", nullptr, nullptr},
};

// A contact needs its nickname written whole. 张…三, 老…王 and 志…刚 with characters between them name
// nobody, while 张三, 李四 and 志刚 together do.
const Line kScatteredCharacters[] = {
    {kMonMorning, "张罗三件事", "", nullptr, ""},
    {kMonMorning, "老同学王明来访", "", nullptr, ""},
    {kMonMorning, "志愿者刚到", "", nullptr, ""},
    {kMonMorning, "张总三点到", "", nullptr, ""},
    {kMonMorning, "明天李总下午四点到", "2026-12-15 16:00", nullptr, ""},
    {kMonMorning, "老张和小王吃饭", "", nullptr, ""},
    // near-misses: the names written whole
    {kMonMorning, "和张三吃饭", "", nullptr, "zs"},
    {kMonMorning, "明天李四下午三点到", "2026-12-15 15:00", nullptr, "ls"},
    {kMonMorning, "志刚到了吗", "", nullptr, "zg"},
};

// After a part of the day, 3.30 and 7.45 are clocks, while 15.30元 is money. 傍晚 and 黄昏 give 18:00,
// 晌午 and "midday" 12:00, and 午夜 none. 今晚一点 is 01:00 the next day. A clock range gives its start
// when am or pm is written ("tomorrow 2-4pm" is 14:00), and bare "12-1" or "9-10" give none. 晚
// alone gives 20:00, but 晚到 does not; the 一点 in 早一点 and 一点点 is no hour.
const Line kWrittenOtherwise[] = {
    {kMonMorning, "明天下午3.30开会", "2026-12-15 15:30", nullptr, nullptr},
    {kMonMorning, "下午3.30开会", "2026-12-14 15:30", nullptr, nullptr},
    {kMonMorning, "明天晚上7.45看电影", "2026-12-15 19:45", nullptr, nullptr},
    {kMonMorning, "明天傍晚", "2026-12-15 18:00", nullptr, nullptr},
    {kMonMorning, "明天黄昏去海边", "2026-12-15 18:00", nullptr, nullptr},
    {kMonMorning, "明天晌午", "2026-12-15 12:00", nullptr, nullptr},
    {kMonMorning, "明天午夜", "", nullptr, nullptr},
    {kMonMorning, "2 days from today", "2026-12-16 09:00", nullptr, nullptr},
    {kMonMorning, "a week from tomorrow", "2026-12-22 09:00", nullptr, nullptr},
    {kMonMorning, "midday tomorrow", "2026-12-15 12:00", nullptr, nullptr},
    {kMonMorning, "lunch 12-1 tomorrow", "", nullptr, nullptr},
    {kMonMorning, "明天 9-10", "", nullptr, nullptr},
    {kMonMorning, "2:30-3:30pm tomorrow", "2026-12-15 14:30", nullptr, nullptr},
    {kMonMorning, "周三晚聚餐", "2026-12-16 20:00", nullptr, nullptr},
    {kMonMorning, "今晚一点上线", "2026-12-15 01:00", nullptr, nullptr},
    {kMonMorning, "周五晚有空吗", "2026-12-18 20:00", nullptr, nullptr},
    {kMonMorning, "20号晚聚餐", "2026-12-20 20:00", nullptr, nullptr},
    // near-misses
    {kMonMorning, "明天15.30元", "2026-12-15 09:00", nullptr, nullptr},
    {kMonMorning, "傍晚6点接孩子", "2026-12-14 18:00", nullptr, nullptr},
    {kMonMorning, "明天带1-2个人", "2026-12-15 09:00", nullptr, nullptr},
    {kMonMorning, "bring 1-2 laptops tomorrow", "2026-12-15 09:00", nullptr, nullptr},
    {kMonMorning, "tomorrow 2-4pm", "2026-12-15 14:00", nullptr, nullptr},
    {kMonMorning, "13:00-3pm tomorrow", "2026-12-15 13:00", nullptr, nullptr},
    {kMonMorning, "周三晚到一会", "2026-12-16 09:00", nullptr, nullptr},
    {kMonMorning, "今晚早一点睡", "2026-12-14 20:00", nullptr, nullptr},
    {kMonMorning, "明天一点点小事", "2026-12-15 09:00", nullptr, nullptr},
};
// clang-format on

TEST(QuickFamilies, PastMarkersThatTellOfAPlan) { check(kPastMarkers, std::size(kPastMarkers)); }
// Each family runs as its own test, so a failure names the family, and the trace in check names
// the line.
TEST(QuickFamilies, DatePhrasesReadWholeOrNoTime) { check(kDatePhrases, std::size(kDatePhrases)); }
TEST(QuickFamilies, LabelsBeforeTheirNoun) { check(kLabels, std::size(kLabels)); }
TEST(QuickFamilies, ClockPhrasesReadWhole) { check(kClockPhrases, std::size(kClockPhrases)); }
TEST(QuickFamilies, WeekAndDayPhrasesReadWhole) { check(kWeekAndDay, std::size(kWeekAndDay)); }
TEST(QuickFamilies, PastLinesWithAClockOnly) { check(kPastClocks, std::size(kPastClocks)); }
TEST(QuickFamilies, PlansTypedLate) { check(kLatePlans, std::size(kLatePlans)); }
TEST(QuickFamilies, NamesInWordsAndBesideChinese) { check(kNames, std::size(kNames)); }
TEST(QuickFamilies, PlansNeverForATimeAlreadyBehind) { check(kPlansBehind, std::size(kPlansBehind)); }
TEST(QuickFamilies, FrequenciesKeepTheirDayAndClock) { check(kFrequencies, std::size(kFrequencies)); }
TEST(QuickFamilies, TimeWordsInsideOtherWordsAndNames) { check(kInsideOtherWords, std::size(kInsideOtherWords)); }
TEST(QuickFamilies, HoursLeftOpenAndRangesOfDays) { check(kOpenHoursAndDayRanges, std::size(kOpenHoursAndDayRanges)); }
TEST(QuickFamilies, NoPersonFromCharactersApart) { check(kScatteredCharacters, std::size(kScatteredCharacters)); }
TEST(QuickFamilies, ClocksAndPeriodsWrittenOtherwise) { check(kWrittenOtherwise, std::size(kWrittenOtherwise)); }
TEST(QuickFamilies, EnglishClocksEndsAndSpans) { check(kEnglishAndSpans, std::size(kEnglishAndSpans)); }

}  // namespace
