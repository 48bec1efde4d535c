// Days: the week after next in English, a correction that names the day it
// means, festivals of the lunar calendar that give no time even with a
// clock, and the eves English names.
#include "quick/table.hpp"

namespace {

using namespace quicktest;

TEST(QuickDays, CorrectionsFestivalsAndTheWeekAfterNext) {
    // clang-format off
    check_lines({
        {kThuMorning, "dentist the Tuesday after next", "2028-03-21 09:00", nullptr, nullptr},
        {kSunNight, "dentist the Tuesday after next", "2028-03-21 09:00", nullptr, nullptr},
        {kThuMorning, "dentist next Tuesday", "2028-03-14 09:00", nullptr, nullptr},
        {kThuMorning, "例会改到后天，不是明天", "2028-03-11 09:00", nullptr, nullptr},
        {kThuMorning, "年三十下午三点贴春联", "", nullptr, nullptr},
        {kThuMorning, "大年三十回老家", "", nullptr, nullptr},
        {kThuMorning, "除夕下午四点吃年夜饭", "", nullptr, nullptr},
        {kYearEnd, "New Year's Eve dinner at 7", "2027-12-31 19:00", nullptr, nullptr},
        {kThuMorning, "Christmas Eve party at 8pm", "2028-12-24 20:00", nullptr, nullptr},
    });
    // clang-format on
}

// A month's day ending its clause with a colon ("Mar 20: dentist") is the
// day; the name of a contact called like a month later in the line stays hers.
TEST(QuickDays, AMonthsDayBeforeAColon) {
    // clang-format off
    check_lines({
        {kThuMorning, "Mar 20: dentist", "2028-03-20 09:00", nullptr, ""},
        {kYearEnd, "Jan 4: gym card renewal", "2028-01-04 09:00", nullptr, ""},
        {kThuMorning, "Apr 3: return May's books", "2028-04-03 09:00", nullptr, "May"},
        {kThuMorning, "June 12:  call June about the lease", "2028-06-12 09:00", nullptr, "June"},
    }, book_of({{"May", ""}, {"June", ""}}));
    // clang-format on
}

// A day of the month said after a festival's days off is that day of the
// festival's month; a day outside the holiday leaves the line no time.
TEST(QuickDays, DaysOfAHolidayJustNamed) {
    // clang-format off
    check_lines({
        {kThuMorning, "国庆放假，3号去爬山", "2028-10-03 09:00", nullptr, nullptr},
        {kYearEnd, "元旦放假两天，2号下午去看电影", "2028-01-02 14:00", nullptr, nullptr},
        {kThuMorning, "五一假期2号回老家", "2028-05-02 09:00", nullptr, nullptr},
        {kThuMorning, "十一长假4号去看外婆", "2028-10-04 09:00", nullptr, nullptr},
        {kThuMorning, "元旦放假前20号交报告", "", nullptr, nullptr},
        {kThuMorning, "国庆放假", "", nullptr, nullptr},
        {kThuMorning, "3号去爬山", "2028-04-03 09:00", nullptr, nullptr},
    });
    // clang-format on
}

}  // namespace
