// Parts of the day said by what happens in them (下班后, after lunch), and
// English hours said without am or pm: 1 to 6 in the afternoon, 7 to 11 by
// the words of the line, else the date alone.
#include "quick/table.hpp"

namespace {

using namespace quicktest;

TEST(QuickClocks, PartsOfTheDayAndEnglishHoursWithoutAmOrPm) {
    // clang-format off
    check_lines({
        {kThuMorning, "周五下班后去健身房", "2028-03-10 18:00", nullptr, nullptr},
        {kThuMorning, "明天放学后接孩子", "2028-03-10 18:00", nullptr, nullptr},
        {kThuMorning, "周六午饭后去看展", "2028-03-11 14:00", nullptr, nullptr},
        {kThuMorning, "明天吃完晚饭散步", "2028-03-10 20:00", nullptr, nullptr},
        {kThuMorning, "周五下班后6点半见", "2028-03-10 18:30", nullptr, nullptr},
        {kThuMorning, "pick up the kids after school tomorrow", "2028-03-10 18:00", nullptr, nullptr},
        {kThuMorning, "call the bank after lunch on Friday", "2028-03-10 14:00", nullptr, nullptr},
        {kThuMorning, "go fishing at dawn on Saturday", "2028-03-11 05:00", nullptr, nullptr},
        {kThuMorning, "drinks with the team Friday after 6", "2028-03-10 18:00", nullptr, nullptr},
        {kThuMorning, "movie night Friday at 7", "2028-03-10 19:00", nullptr, nullptr},
        {kThuMorning, "bring the car in Monday at 2", "2028-03-13 14:00", nullptr, nullptr},
        {kThuMorning, "breakfast with the team Friday at 8", "2028-03-10 08:00", nullptr, nullptr},
        {kThuMorning, "dentist Monday at 8", "2028-03-13 09:00", nullptr, nullptr},
        {kThuMorning, "standup Monday at 10", "2028-03-13 10:00", nullptr, nullptr},
        {kSunNight, "tmr 8 dinner at the noodle place", "2028-03-13 20:00", nullptr, nullptr},
        // a moved clock reads the hour it moves to
        {kThuMorning, "下午两点的电话挪到四点", "2028-03-09 16:00", nullptr, nullptr},
        // a bare Chinese hour stays as written
        {kThuMorning, "周六4点起床看日出", "2028-03-11 04:00", nullptr, nullptr},
    });
    // clang-format on
}

// "at 10ish" is about ten, read as ten; "7 tonight" after another day is
// that day's evening, with or without "at".
TEST(QuickClocks, AboutAnHourAndTonightsHourOfAnotherDay) {
    // clang-format off
    check_lines({
        {kThuMorning, "coffee with Lin friday at 10ish", "2028-03-10 10:00", nullptr, nullptr},
        {kSunNight, "call the garage tmr at 4ish", "2028-03-13 16:00", nullptr, nullptr},
        {kThuMorning, "saturday at 7ish for dinner", "2028-03-11 19:00", nullptr, nullptr},
        {kThuMorning, "friday at 8 tonight", "2028-03-10 20:00", nullptr, nullptr},
        {kSunNight, "tomorrow at 9 tonight", "2028-03-13 21:00", nullptr, nullptr},
        {kThuMorning, "pizza saturday 7 tonight", "2028-03-11 19:00", nullptr, nullptr},
        {kThuMorning, "call mom 8 tonight", "2028-03-09 20:00", nullptr, nullptr},
        // near-misses: a label's number, an hour of no evening, "4ish" without "at"
        {kThuMorning, "watch season 3 tonight", "2028-03-09 20:00", nullptr, nullptr},
        {kThuMorning, "room 7 tonight", "2028-03-09 20:00", nullptr, nullptr},
        {kThuMorning, "4ish friday", "", nullptr, nullptr},
        {kThuMorning, "tonight at 8", "2028-03-09 20:00", nullptr, nullptr},
    });
    // clang-format on
}

// "@" written for "at" before an hour reads as "at" does; inside an
// address, before a handle or run on into other text it is no clock.
TEST(QuickClocks, AtSignBeforeAnHourIsAt) {
    // clang-format off
    check_lines({
        {kSunNight, "tmr @ 3", "2028-03-13 15:00", nullptr, nullptr},
        {kThuMorning, "call the bank friday @3pm", "2028-03-10 15:00", nullptr, nullptr},
        {kThuMorning, "review the draft tomorrow @ 10:30", "2028-03-10 10:30", nullptr, nullptr},
        {kThuMorning, "meet bob @ 10am", "2028-03-09 10:00", nullptr, nullptr},
        {kThuMorning, "saturday @ 8 dinner at Lin's", "2028-03-11 20:00", nullptr, nullptr},
        {kThuMorning, "明天@ 2 call supplier", "2028-03-10 14:00", nullptr, nullptr},
        // as with "at": 7 to 9 with no word of the morning or the evening give the day alone
        {kThuMorning, "dentist monday @ 8", "2028-03-13 09:00", nullptr, nullptr},
        // an address, a handle, a number run on into other text
        {kThuMorning, "email bob@3mail.com tomorrow", "2028-03-10 09:00", nullptr, nullptr},
        {kThuMorning, "tell @bob about friday", "2028-03-10 09:00", nullptr, nullptr},
        {kThuMorning, "明天@3楼会议室", "2028-03-10 09:00", nullptr, nullptr},
    });
    // clang-format on
}

// An English hour of 1 to 6 in a clause that names the morning is before
// noon, and one that names the night reads as the night's; hours with
// minutes after "at" take the half of the day a whole hour would.
TEST(QuickClocks, EnglishHoursByThePartOfTheDayAndWithMinutesAfterAt) {
    // clang-format off
    check_lines({
        {kThuMorning, "at 5 tomorrow morning", "2028-03-10 05:00", nullptr, nullptr},
        {kThuMorning, "tomorrow morning at 6 run by the river", "2028-03-10 06:00", nullptr, nullptr},
        {kThuMorning, "tonight at 1 pick up Lin at the airport", "2028-03-10 01:00", nullptr, nullptr},
        {kThuMorning, "dinner friday at 7:30", "2028-03-10 19:30", nullptr, nullptr},
        {kThuMorning, "call the bank at 2:30 tomorrow", "2028-03-10 14:30", nullptr, nullptr},
        {kSunNight, "tmr @ 3:30", "2028-03-13 15:30", nullptr, nullptr},
        // a greeting names no part of the day; minutes of the morning, a leading zero, noon stay
        {kThuMorning, "good morning team, friday at 3 review", "2028-03-10 15:00", nullptr, nullptr},
        {kThuMorning, "at 5:30 tomorrow morning", "2028-03-10 05:30", nullptr, nullptr},
        {kThuMorning, "tomorrow at 09:30", "2028-03-10 09:30", nullptr, nullptr},
        {kThuMorning, "tomorrow at 12:30", "2028-03-10 12:30", nullptr, nullptr},
    });
    // clang-format on
}

}  // namespace
