// Every time word accounted for, or no time: family by family, lines as
// users type them, at a Thursday morning, a Sunday near midnight and the
// last afternoon of the year in Shanghai.  A number beside a time word may
// be a quantity of its own (a rate, a score, a version, a count); a past
// marker may be part of another word or of a finished first clause; a
// weekday may run across a name of the book; an hour may be written
// without 点 or apart; a second day or a change of plan may follow the
// first; a festival may stand for the days around it; a name of the book
// may be inside an ordinary word, or be a word of time itself (春天); a
// call told as done is what happened, not one to make.  Each line either
// reads whole or gives no time, and names no one it does not name.
// Near-misses sit beside the lines they resemble.
#include <string>
#include <vector>

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include "quick/index.hpp"
#include "quick/quick.hpp"
#include "quick/shanghai.hpp"

namespace {

using quicktest::local;
using quicktest::local_text;
using quicktest::shanghai;

enum Clock { kThuMorning, kSunLate, kYearEnd };

timeutil::TimePoint moment(Clock c) {
    switch (c) {
        case kThuMorning:
            return local(2026, 12, 17, 9, 0);
        case kSunLate:
            return local(2026, 12, 20, 23, 30);
        case kYearEnd:
            return local(2026, 12, 31, 16, 0);  // Thursday
    }
    return {};
}

std::vector<quick::Candidate> book() {
    auto person = [](const char* id, const char* nickname, std::optional<std::string> name = std::nullopt,
                     std::optional<std::string> phone = std::nullopt) {
        return quick::Candidate{id, nickname, std::move(name), std::move(phone)};
    };
    return {
        person("zs", "张三", std::nullopt, "13912345678"),
        person("lw", "老王"),
        person("xz", "小周"),
        person("lz", "老周"),
        person("gf", "高峰"),
        person("hj", "黄金"),
        person("wh", "文华"),
        person("may", "May"),
        person("will", "Will"),
        person("grace", "Grace"),
        person("tom", "Tom", std::string("Thomas Green")),
        person("jason", "Jason"),
        person("car", "李师傅", std::nullopt, "13800003388"),
        person("ct", "春天"),
        person("ww", "王伟"),
    };
}

struct Line {
    Clock at;
    const char* text;
    const char* due;             // local "YYYY-MM-DD HH:MM", "" for none
    const char* contact;         // nullptr: not checked here; "" for none
    const char* kind = nullptr;  // nullptr: not checked here
};

void check(const Line* lines, std::size_t n) {
    const auto contacts = book();
    const quick::ContactIndex index(contacts);
    for (std::size_t k = 0; k < n; ++k) {
        const Line& line = lines[k];
        SCOPED_TRACE(line.text);
        const auto item = quick::parse(line.text, contacts, moment(line.at), shanghai());
        EXPECT_EQ(local_text(item.due), line.due);
        if (line.contact != nullptr) {
            EXPECT_EQ(item.contact_id.value_or(""), line.contact);
        }
        if (line.kind != nullptr) {
            EXPECT_STREQ(quick::kind_name(item.kind), line.kind);
        }
        const auto indexed = quick::parse_with(line.text, index, moment(line.at), shanghai());
        EXPECT_EQ(indexed.due, item.due);
        EXPECT_EQ(indexed.contact_id, item.contact_id);
    }
}

// clang-format off
const Line kNumbersThatAreNoDates[] = {
    {kThuMorning, "汇率7.25明早确认", "2026-12-18 09:00", nullptr},
    {kThuMorning, "版本4.2后天发布", "2026-12-19 09:00", nullptr},
    {kThuMorning, "进度3/4，下周一交", "2026-12-21 09:00", nullptr},
    {kThuMorning, "比分3:1，周六再踢一场", "2026-12-19 09:00", nullptr},
    {kSunLate, "score 4/5, review again on Tuesday", "2026-12-22 09:00", nullptr},
    {kThuMorning, "明天反馈4点修改意见", "2026-12-18 09:00", nullptr},
    {kThuMorning, "周五讲3点主要问题", "2026-12-18 09:00", nullptr},
    // near-misses: a month and a day written with a point or a slash
    {kThuMorning, "4.3下午3点体检", "2027-04-03 15:00", nullptr},
    {kThuMorning, "3.15前交材料", "2027-03-15 09:00", nullptr},
    {kThuMorning, "1/20上午10点面试", "2027-01-20 10:00", nullptr},
    {kThuMorning, "明天下午3点讲两点体会", "2026-12-18 15:00", nullptr},
};

const Line kPastMarkersThatAreNoPast[] = {
    {kThuMorning, "方案通过了，周五下午3点评审", "2026-12-18 15:00", nullptr},
    {kThuMorning, "好的收到了，下周二上午十点碰头", "2026-12-22 10:00", nullptr},
    {kThuMorning, "把刚买的打印机周五前装好", "2026-12-18 09:00", nullptr},
    {kThuMorning, "明天上午9点去车管所办过户", "2026-12-18 09:00", nullptr},
    {kThuMorning, "send the report as reviewed by Friday", "2026-12-18 09:00", nullptr},
    {kSunLate, "凌晨两点被楼上吵醒，记一下", "2026-12-20 02:00", nullptr},
    // near-misses: told of the past in the clause of its time
    {kThuMorning, "周三和老王开了会", "2026-12-16 09:00", "lw"},
    {kThuMorning, "方案通过了，周二已经发给老王了", "2026-12-15 09:00", "lw"},
};

const Line kWeekdaysAcrossANameOfTheBook[] = {
    {kThuMorning, "小周日常打卡提醒", "", "xz"},
    {kThuMorning, "老周四个人的票明天买", "2026-12-18 09:00", "lz"},
    {kThuMorning, "给小周一杯咖啡", "", "xz"},
    // near-miss: the weekday beside the name
    {kThuMorning, "小周周日来家里", "2026-12-20 09:00", "xz"},
};

const Line kStatedHours[] = {
    {kThuMorning, "后天上午10开会", "2026-12-19 10:00", nullptr},
    {kSunLate, "周四1430见", "2026-12-24 14:30", nullptr},
    {kThuMorning, "周六下午3吃饭", "2026-12-19 15:00", nullptr},
    {kThuMorning, "后天上午 10 : 45 面试", "2026-12-19 10:45", nullptr},
    {kThuMorning, "后天上午，十点，去医院", "2026-12-19 10:00", nullptr},
    {kThuMorning, "周六一早出发", "2026-12-19 09:00", nullptr},
    // near-misses: a count, and one of two hours
    {kThuMorning, "明天上午3个会", "2026-12-18 09:00", nullptr},
    {kThuMorning, "明天下午3、4点", "", nullptr},
    {kThuMorning, "周五1500元的报销", "2026-12-18 09:00", nullptr},
};

const Line kASecondDayOrAChangeOfPlan[] = {
    {kThuMorning, "周三周五下午练车", "", nullptr},
    {kThuMorning, "周一、周四都可以", "", nullptr},
    {kThuMorning, "例会从周一调到周二下午", "2026-12-22 14:00", nullptr},
    {kThuMorning, "评审从明天上午改到后天下午3点", "2026-12-19 15:00", nullptr},
    {kThuMorning, "明天下午3点的会推迟到5点", "2026-12-18 17:00", nullptr},
    // near-misses: a range of days, and the same day said twice
    {kThuMorning, "下周一至周三出差", "2026-12-21 09:00", nullptr},
    {kThuMorning, "12月18日（周五）交", "2026-12-18 09:00", nullptr},
};

const Line kDatePhrasesReadWhole[] = {
    {kThuMorning, "国庆节前把方案定下来", "", nullptr},
    {kThuMorning, "五一后去体检", "", nullptr},
    {kThuMorning, "二〇二八年三月五日签约", "2028-03-05 09:00", nullptr},
    {kThuMorning, "明年圣诞节去芬兰", "2027-12-25 09:00", nullptr},
    {kThuMorning, "Thanksgiving dinner at 6pm", "", nullptr},
    {kThuMorning, "Easter brunch at 11am", "", nullptr},
    {kThuMorning, "明年预算明天上午10点过一遍", "2026-12-18 10:00", nullptr},
    // near-misses: a festival on its day
    {kThuMorning, "平安夜前交", "2026-12-24 09:00", nullptr},
    {kThuMorning, "元旦上午10点聚会", "2027-01-01 10:00", nullptr},
};

const Line kCourtesyDayWords[] = {
    {kThuMorning, "今天辛苦了，明天下午2点接着做", "2026-12-18 14:00", nullptr},
    {kThuMorning, "今天谢谢，周五上午十点再碰", "2026-12-18 10:00", nullptr},
    {kYearEnd, "今天辛苦啦，后天上午九点见", "2027-01-02 09:00", nullptr},
    {kThuMorning, "今天很累，明天再说", "2026-12-18 09:00", nullptr},
    {kThuMorning, "今天累了，周五上午再改", "2026-12-18 09:00", nullptr},
    {kSunLate, "今天太忙了，周二下午3点再聊", "2026-12-22 15:00", nullptr},
    // near-miss: the day itself planned
    {kThuMorning, "今天下午三点交", "2026-12-17 15:00", nullptr},
};

const Line kDoneCallsAreInteractions[] = {
    {kThuMorning, "昨天打电话给老王了，他下个月搬家", "2026-12-16 09:00", "lw", "interaction"},
    {kThuMorning, "前天给张三打了电话，他下周到", "2026-12-15 09:00", "zs", "interaction"},
    {kSunLate, "昨晚打电话给王伟了", "2026-12-19 20:00", "ww", "interaction"},
    {kThuMorning, "上周五打电话给老周了", "2026-12-11 09:00", "lz", "interaction"},
    // near-misses: a call still to make
    {kThuMorning, "明天打电话给老王", "2026-12-18 09:00", "lw", "action"},
    {kThuMorning, "给王伟打个电话", "", "ww", "action"},
    {kThuMorning, "昨天忘了打电话给王伟", "2026-12-16 09:00", "ww", "action"},
};

const Line kSeasonWordsAsNames[] = {
    {kThuMorning, "和春天在咖啡馆聊了一下午", "", "ct", nullptr},
    {kThuMorning, "明天和春天吃饭", "2026-12-18 09:00", "ct", nullptr},
    {kThuMorning, "约春天周六爬山", "2026-12-19 09:00", "ct", nullptr},
    // near-miss: the season itself
    {kThuMorning, "春天来了去踏青", "", "", nullptr},
};

const Line kStrangersInsideWords[] = {
    {kThuMorning, "避开晚高峰，周五6点出发", "2026-12-18 06:00", ""},
    {kThuMorning, "黄金周去三亚", "", ""},
    {kThuMorning, "住文华东方酒店，周六退房", "2026-12-19 09:00", ""},
    {kThuMorning, "May I call you on Friday?", "2026-12-18 09:00", ""},
    {kThuMorning, "Will you send it tomorrow?", "2026-12-18 09:00", ""},
    {kThuMorning, "分机3388找前台", "", ""},
    // near-misses: the names standing as names
    {kThuMorning, "和文华去酒店吃饭", "", "wh"},
    {kThuMorning, "May和我约了明天喝茶", "2026-12-18 09:00", "may"},
    {kThuMorning, "ask Will to send it tomorrow", "2026-12-18 09:00", "will"},
    {kThuMorning, "给3388打个电话", "", "car"},
};

const Line kMissedUntilNow[] = {
    {kThuMorning, "和ｔｏｍ明天吃饭", "2026-12-18 09:00", "tom"},
    {kThuMorning, "meet jason tomorrow", "2026-12-18 09:00", "jason"},
    {kThuMorning, "周五 EOD 交", "2026-12-18 18:00", nullptr},
    {kYearEnd, "25号婚礼", "2027-01-25 09:00", nullptr},
    {kSunLate, "今晚给妈妈打电话", "2026-12-20 23:45", nullptr},
};
// clang-format on

TEST(QuickTimeWords, NumbersThatAreNoDates) { check(kNumbersThatAreNoDates, std::size(kNumbersThatAreNoDates)); }
TEST(QuickTimeWords, PastMarkersThatAreNoPast) {
    check(kPastMarkersThatAreNoPast, std::size(kPastMarkersThatAreNoPast));
}
TEST(QuickTimeWords, WeekdaysAcrossANameOfTheBook) {
    check(kWeekdaysAcrossANameOfTheBook, std::size(kWeekdaysAcrossANameOfTheBook));
}
TEST(QuickTimeWords, StatedHours) { check(kStatedHours, std::size(kStatedHours)); }
TEST(QuickTimeWords, ASecondDayOrAChangeOfPlan) {
    check(kASecondDayOrAChangeOfPlan, std::size(kASecondDayOrAChangeOfPlan));
}
TEST(QuickTimeWords, DatePhrasesReadWhole) { check(kDatePhrasesReadWhole, std::size(kDatePhrasesReadWhole)); }
TEST(QuickTimeWords, CourtesyDayWords) { check(kCourtesyDayWords, std::size(kCourtesyDayWords)); }
TEST(QuickTimeWords, StrangersInsideWords) { check(kStrangersInsideWords, std::size(kStrangersInsideWords)); }
TEST(QuickTimeWords, MissedUntilNow) { check(kMissedUntilNow, std::size(kMissedUntilNow)); }
TEST(QuickTimeWords, DoneCallsAreInteractions) {
    check(kDoneCallsAreInteractions, std::size(kDoneCallsAreInteractions));
}
TEST(QuickTimeWords, SeasonWordsAsNames) { check(kSeasonWordsAsNames, std::size(kSeasonWordsAsNames)); }

}  // namespace
