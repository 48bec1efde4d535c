// Quick entry: one line of free Chinese or English text becomes a proposed
// item — its kind (event, action, interaction, note) with a score, the due
// instant, the contact it names with a score, a summary and an overall
// confidence.  Nothing is stored; the page shows the proposal and creates
// the item itself.
//
// The module owns the fixed word lists (quick/lexicon.hpp), the small
// grammar of time phrases (quick/tokens.hpp, grammar.hpp, time.cpp) and
// the approximate name scorer.  Everything here is pure: the present
// instant and the time zone are passed in (`local_zone` gives the machine's
// zone for callers that have no other), so the same input always gives the
// same proposal.
//
// Matching looks at no more than the first 4 KiB of the text (cut at a
// character boundary, invalid UTF-8 replaced by U+FFFD); `raw` and `summary`
// keep the whole text.  The reading is a single pass over the line's tokens.
//
// Threading: every function may be called from any thread at once; the
// word tables are built once and shared read-only.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/time.hpp"

namespace date {
class time_zone;
}

namespace quick {

enum class Kind { event, action, interaction, note };
// "event", "action", "interaction" or "note".
const char* kind_name(Kind kind);

// What the parser needs of a contact.
struct Candidate {
    std::string id;
    std::string nickname;
    std::optional<std::string> name;
    std::optional<std::string> phone;
};

// A wall-clock time of day.
struct ClockTime {
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    bool operator==(const ClockTime&) const = default;
};

using Instant = std::chrono::sys_seconds;

struct QuickItem {
    Kind kind = Kind::action;
    float kind_score = 0;
    std::optional<Instant> due;  // UTC, whole minutes
    std::optional<Instant> end;  // the end of a range of time ("下午2点到4点"), UTC
    std::optional<std::string> contact_id;
    float contact_match_score = 0;
    std::string summary;
    std::string raw;
    float confidence = 0;
};

// {"kind","kind_score","due","contact_id","contact_match_score","summary",
//  "raw","confidence"} in that order, with "end" after "due" only when the
// line names a range; scores as the shortest decimal text
// that reads back to the same 32-bit float, due as "YYYY-MM-DDTHH:MM:SSZ".
void to_json(nlohmann::ordered_json& j, const QuickItem& item);

// The machine's time zone: the zone that $TZ names when it names a known
// one, else the zone of /etc/localtime; null (meaning UTC) when neither is
// known.
const date::time_zone* local_zone();

// Turns one line into a proposal.  `contacts` are the candidates in the
// caller's order; `now` is the present instant, from which the local clock
// is read in `zone` (null: UTC).  Never fails.
QuickItem parse(std::string_view text, const std::vector<Candidate>& contacts, timeutil::TimePoint now,
                const date::time_zone* zone);
// The same in the machine's zone.
QuickItem parse(std::string_view text, const std::vector<Candidate>& contacts, timeutil::TimePoint now);

class ContactIndex;
// The same over an address book prepared once (quick/index.hpp): the same
// proposal as with its contacts in a list, looking only at the contacts
// the text could name.
QuickItem parse_with(std::string_view text, const ContactIndex& contacts, timeutil::TimePoint now,
                     const date::time_zone* zone);
QuickItem parse_with(std::string_view text, const ContactIndex& contacts, timeutil::TimePoint now);

// The clock time a text names ("15:30", "3pm", "3:30pm", "下午3点半"), or none.
std::optional<ClockTime> parse_time(std::string_view text);

// The approximate name scorer: none when the characters of `name` do not
// all occur in `text` in their order, else a score that grows with the
// matched characters and favours adjacent runs and word starts.  Compares
// case-insensitively unless `name` holds an upper-case letter.
std::optional<int> approximate_score(std::string_view text, std::string_view name);

}  // namespace quick
