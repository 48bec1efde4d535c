// Steps of the quick-entry parser shared between its source files.
// Internal to src/quick*.cpp; pure, any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quick/quick.hpp"

namespace quick::detail {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

// What a line says of time: its due instant, the end of the range it
// names, whether it tells of the past, and where its time phrases are.
struct TimeReading {
    std::optional<Instant> due;      // UTC, whole minutes
    std::optional<Instant> end;      // "下午2点到4点": the range's end
    bool past = false;               // 了, 已经, "met": the line tells of something done
    std::optional<ClockTime> clock;  // the first clock time that reads, whatever the date
    // Byte spans in the text of every phrase read as time, and of the clock phrases alone.
    Spans phrases;
    Spans clocks;
    // Time words neither inside a phrase read nor classed as no time (nor in
    // a name): when there is one, the line has no due instant.
    Spans leftovers;
};

// `text` must be well-formed UTF-8 (text::bounded); `now` is the present
// instant, read as local time in `zone` (null: UTC); `names` are the byte
// spans of the names of the book found in the text, whose characters are
// never time words or past markers (志刚, a contact called 周一).
TimeReading read_time(std::string_view text, timeutil::TimePoint now, const date::time_zone* zone, const Spans& names);

// The text with full-width letters, digits and signs and the ideographic
// space folded to their ASCII forms (ｔｏｍ is tom, １５：３０ is 15:30).
std::string fold_width(std::string_view text);
// Whether a well-formed text begins with a word of time (月 of 月底, 五一,
// 明天): a name of the book that runs on into one ends before it.
bool begins_time_word(std::string_view rest);

// The last four characters of a phone, as a quick entry may name it by
// them; none for a shorter or ill-formed phone.
std::optional<std::string_view> phone_tail(std::string_view phone);
// Whether a word is one the time grammar reads (凌晨, 小时, tomorrow) or an
// everyday word that is a name only where it stands as one (春天, 老师).
bool is_common_word(std::string_view word);

// Whether a name may be found only as a word of its own, and never by the
// approximate scorer: a short Latin nickname ("mom", "sandy", which the
// scorer finds inside "momo" and "standup"), or a common word (凌晨, 春天).
bool needs_exact_token(std::string_view name);

// Whether the text holds the name outside its time phrases.  A name that
// begins or ends with a Latin letter or digit must not run on into one
// there: "tom" is not in "tomorrow", while 老王 is in 和老王吃饭 (Chinese
// has no word breaks).  With `token_only`, the name must also stand as a
// word of its own (和春天吃饭, not 春天来了).
bool names_exactly(std::string_view text, std::string_view name, const Spans& time_phrases = {},
                   bool token_only = false);
// The byte spans where names_exactly finds the name (the first only, with `first_only`).
Spans name_occurrences(std::string_view text, std::string_view name, bool token_only, const Spans& time_phrases = {},
                       bool first_only = false);
// Whether a well-formed text names the phone by its tail.  A tail of four
// digits counts as the end of the phone's number written out ("13912345678"
// and "139-1234-5678" name 139-1234-5678, "845678" does not) or, alone,
// right after a phone word or before 打电话 ("电话5678", "给5678打个电话").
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
