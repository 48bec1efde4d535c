// Steps of the quick-entry parser shared between its source files.
// Internal to src/quick*.cpp; pure, any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quick/quick.hpp"

namespace quick::detail {

// The clock time a text names and the byte span of the text that named it.
struct ClockMatch {
    ClockTime time;
    int day_carry = 0;        // 1 for the small hours that end an evening ("晚上12点")
    bool half_known = false;  // a period word, am/pm or a 24-hour form says which half of the day
    std::size_t begin = 0;
    std::size_t end = 0;
};

// `text` must be well-formed UTF-8.
std::optional<ClockMatch> find_clock(std::string_view text);

// The due instant of a well-formed, bounded text whose lower-cased copy is
// `lowered`; `clock` is find_clock's answer for the same text.
std::optional<Instant> due_of(std::string_view text, std::string_view lowered, const std::optional<ClockMatch>& clock,
                              timeutil::TimePoint now, const date::time_zone* zone);

// The last four characters of a phone, as a quick entry may name it by
// them; none for a shorter or ill-formed phone.
std::optional<std::string_view> phone_tail(std::string_view phone);
// Whether the text holds the name.  A name that begins or ends with a Latin
// letter or digit must not run on into one there: "tom" is not in
// "tomorrow", while 老王 is in 和老王吃饭 (Chinese has no word breaks).
bool names_exactly(std::string_view text, std::string_view name);
// Whether a well-formed text names the phone by its tail.  A tail of digits
// counts only as a number of its own that counts nothing (not "1203号",
// "2026年") or as the end of the phone's number written out: "5678" and
// "13912345678" name 139-1234-5678, "845678" does not.
bool names_phone(std::string_view text, std::string_view phone);

// A text prepared once for the approximate scorer (its characters, their
// case-folded forms and word-start bonuses), then scored against each name.
class ScoredText {
public:
    explicit ScoredText(std::string_view text_utf8);
    // approximate_score(text, name).
    std::optional<int> score(std::string_view name_utf8) const;

private:
    std::u32string chars_;
    std::u32string folded_;
    std::vector<int> bonus_;
};

}  // namespace quick::detail
