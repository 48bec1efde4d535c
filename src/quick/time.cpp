// The due instant of a quick entry: the third part of reading its time
// (quick/lexicon.hpp tells the parts), from the phrases the grammar read
// (quick/grammar.hpp).
//
// The due instant combines the first date, the first clock and the period
// of the day.  A clock without a date is today's when it says which half of
// the day it means; for a plan, a time of day already past is the next
// one.  A line whose clause of the time tells of the past takes the last
// such time instead.  After a change of plan (调到, 推迟到) the date, clock
// and period that follow it are the line's.  The local time is turned into
// UTC in the given zone; a local time that falls into a daylight-saving gap
// or overlap gives no due instant rather than a guess.
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

#include <date/date.h>
#include <date/tz.h>

#include "quick/detail.hpp"
#include "quick/grammar.hpp"
#include "quick/quick.hpp"
#include "quick/text.hpp"
#include "quick/tokens.hpp"

namespace quick {

namespace {

std::string zone_name_from_tz(std::string_view tz) {
    if (!tz.empty() && tz.front() == ':') tz.remove_prefix(1);
    // "/usr/share/zoneinfo/Europe/Berlin" names the zone after "zoneinfo/".
    constexpr std::string_view kDir = "zoneinfo/";
    if (auto at = tz.rfind(kDir); at != std::string_view::npos) tz.remove_prefix(at + kDir.size());
    return std::string(tz);
}

const date::time_zone* find_zone(const std::string& name) {
    if (name.empty()) return nullptr;
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::optional<Instant> to_instant(date::local_seconds when, const date::time_zone* zone) {
    if (zone == nullptr) return Instant{when.time_since_epoch()};
    auto info = zone->get_info(when);
    // A time skipped or repeated by a daylight-saving change names no one instant.
    if (info.result != date::local_info::unique) return std::nullopt;
    return Instant{when.time_since_epoch() - info.first.offset};
}

}  // namespace

const date::time_zone* local_zone() {
    // The zone database and /etc/localtime are read once per $TZ value.
    static std::mutex mu;
    static bool known = false;
    static std::string last_tz;
    static const date::time_zone* zone = nullptr;
    const char* env = std::getenv("TZ");
    std::string tz = env != nullptr ? env : "";
    std::lock_guard lk(mu);
    if (known && tz == last_tz) return zone;
    const date::time_zone* found = find_zone(zone_name_from_tz(tz));
    if (found == nullptr) {
        try {
            found = date::current_zone();
        } catch (const std::exception&) {
            found = nullptr;  // no zone known: UTC
        }
    }
    known = true;
    last_tz = tz;
    zone = found;
    return zone;
}

namespace detail {

TimeReading read_time(std::string_view text, timeutil::TimePoint now, const date::time_zone* zone, const Spans& names) {
    TimeReading out;
    std::vector<std::size_t> origin;
    const std::string s = fold_width(text, origin);
    const std::vector<Tok> toks = tokens_of(s);
    // The names' spans in the folded line: the first folded byte from each end on.
    Names in_names;
    for (const auto& [b, e] : names) {
        auto folded = [&](std::size_t o) {
            return static_cast<std::size_t>(std::lower_bound(origin.begin(), origin.end(), o) - origin.begin());
        };
        in_names.spans.emplace_back(folded(b), folded(e));
    }

    const auto now_s = std::chrono::floor<std::chrono::seconds>(now);
    const date::local_seconds local =
        zone != nullptr ? zone->to_local(now_s) : date::local_seconds{now_s.time_since_epoch()};
    Context ctx;
    ctx.today = std::chrono::floor<date::days>(local);
    ctx.hour = static_cast<int>(std::chrono::floor<std::chrono::hours>(local - ctx.today).count());
    const Clauses clauses = clauses_of(s, toks, in_names);

    const Phrases reader = read_phrases(s, toks, ctx, in_names, clauses);
    // The past is the past of the clause the time was read from.
    out.past = reader.date              ? reader.date->past
               : !reader.clocks.empty() ? clauses.past_at(reader.clocks.front().b)
                                        : clauses.any_past();
    const bool past = out.past;
    auto original = [&](std::pair<std::size_t, std::size_t> span) {
        return std::pair{origin[span.first], origin[span.second]};
    };
    for (const auto& p : reader.phrases) out.phrases.push_back(original(p));
    for (const auto& c : reader.clocks) out.clocks.push_back(original({c.b, c.e}));

    // The first clock that reads, for parse_time.
    for (const auto& c : reader.clocks) {
        if (auto r = resolve(c.start, reader.period)) {
            out.clock = ClockTime{r->hour % 24, r->minute};
            break;
        }
    }

    // A time word left over, not inside a name: the line's time is not one we read whole.
    for (const auto& [b, e] : reader.leftovers)
        if (!in_names.covers(b, e)) out.leftovers.push_back(original({b, e}));
    if (reader.unreadable || !out.leftovers.empty()) return out;
    const auto local_minute = std::chrono::floor<std::chrono::minutes>(local);
    if (reader.from_now) {
        out.due = std::chrono::floor<std::chrono::minutes>(now_s) + *reader.from_now;
        return out;
    }
    const auto& date = reader.date;
    Period line = reader.period != Period::none ? reader.period : date ? date->implied : Period::none;
    // Each date word takes the clocks that follow it: the first date's are those before the second.
    const ClockPhrase* clock = nullptr;
    for (const auto& c : reader.clocks) {
        if (c.b < reader.second_date) clock = &c;
        break;
    }
    // After a change of plan (十点的电话推迟到十一点), its clock.
    for (const auto& c : reader.clocks) {
        if (reader.changed_at == std::string_view::npos || c.b < reader.changed_at) continue;
        clock = &c;
        break;
    }
    // 下午3点的会推迟到5点: the new clock keeps the half of the day of the one it replaces
    if (clock && line == Period::none && clock != &reader.clocks.front() && clock->start.period == Period::none)
        line = reader.clocks.front().start.period;
    std::optional<Resolved> start, end;
    if (clock) {
        start = resolve(clock->start, line);
        if (!start) return out;  // a clock we cannot read gives no time, not the date's default hour
        if (clock->end) {
            Period inherited = clock->start.period != Period::none ? clock->start.period : line;
            // 上午10点到12点 ends at noon
            const Period own = clock->end->period != Period::none ? clock->end->period : inherited;
            const bool noon = own == Period::morning && clock->end->meridiem < 0 && clock->end->hour == 12;
            Atom until = *clock->end;
            if (noon) until.period = Period::noon;
            end = resolve(until, inherited);
        }
    }
    date::local_seconds when;
    date::local_days day;
    if (date) {
        day = date->day;
        // A plan is never for a day of this week or month already behind (这周一 typed on a Wednesday).
        if (date->this_span && !past && day < ctx.today) return out;
        if (start) {
            // 今晚凌晨2点 is the night after this evening; 今天凌晨 typed in the evening is the coming night.
            const bool small = clock->start.period == Period::small_hours;
            if (small && (date->implied == Period::evening || (date->today_word && ctx.hour >= 18 && !past)))
                day += date::days{1};
            when = day + std::chrono::hours{start->hour} + std::chrono::minutes{start->minute};
            // nor for an hour of today already past ("今天下午3点" typed at 23:30)
            if (!past && day == ctx.today && when < local_minute) return out;
        } else {
            int hour = line != Period::none ? default_hour(line) : date->default_hour;
            // A date that names today (12月25日 typed on the 25th) keeps the hour of now, as 今天 does.
            if (line == Period::none && !past && day == ctx.today && hour < ctx.hour) hour = ctx.hour;
            when = day + std::chrono::hours{hour};
            // A plan for a part of today typed late never gets an hour already past:
            // the next whole hour while the part lasts ("今晚" at 23:30 is midnight), else no time.
            if (line != Period::none && !past && day == ctx.today && when < local_minute) {
                const auto next_hour = std::chrono::floor<std::chrono::hours>(local) + std::chrono::hours{1};
                if (next_hour > day + std::chrono::hours{period_end(line)}) return out;
                when = next_hour;
                // "今晚" at 23:30 stays tonight: the next quarter hour, never the next day
                if (when >= day + date::days{1}) {
                    const auto minute = std::chrono::floor<std::chrono::minutes>(local);
                    when = minute + std::chrono::minutes{15 - minute.time_since_epoch().count() % 15};
                    if (when >= day + date::days{1}) return out;
                }
            }
        }
    } else {
        // A clock alone is today's when it says which half of the day it means;
        // for a plan, once that time has passed, the next day's.
        if (!start || !start->half_known) return out;
        day = ctx.today;
        when = day + std::chrono::hours{start->hour} + std::chrono::minutes{start->minute};
        if (!past && when < local_minute) {
            day += date::days{1};
            when += date::days{1};
        } else if (past && when > local_minute) {
            // told of the past: the last such time, never later today
            day -= date::days{1};
            when -= date::days{1};
        }
    }
    out.due = to_instant(when, zone);
    if (out.due && end && start) {
        date::local_seconds until = day + std::chrono::hours{end->hour} + std::chrono::minutes{end->minute};
        if (date && clock->start.period == Period::small_hours && until < when) until += date::days{1};
        while (until <= when) until += date::days{1};
        if (until - when <= date::days{1}) out.end = to_instant(until, zone);
    }
    return out;
}

}  // namespace detail

std::optional<ClockTime> parse_time(std::string_view text) {
    const std::string t = text::bounded(text);
    return detail::read_time(t, timeutil::TimePoint{}, nullptr, {}).clock;
}

}  // namespace quick
