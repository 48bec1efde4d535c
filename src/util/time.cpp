/*
 * Gives the backend its current time and converts millisecond instants to and from text. now()
 * returns a per-thread test clock's reading when one is set, else the system clock truncated to
 * milliseconds. format_utc writes the fixed UTC form, and format_rfc3339 reuses it by shifting the
 * instant and swapping the trailing "Z" for an offset. parse_rfc3339 checks a strict form by fixed
 * positions. parse_rfc3339_offset and parse_instant walk a Scan cursor that keeps the first
 * failure message, and both end in civil, which validates the fields and converts them.
 * compare_instants orders by parse_instant's result and falls back to plain text order.
 */
#include "util/time.hpp"

#include <cstdio>
#include <ctime>

namespace timeutil {

namespace {
// Each thread holds its own override, so a test can run simulated devices on separate threads with
// separate clocks. An empty function means the system clock.
thread_local std::function<TimePoint()> thread_clock;
}  // namespace

TimePoint now() {
    // The test clock's value is returned as it is. Only the system reading is truncated to
    // milliseconds.
    if (thread_clock) return thread_clock();
    return std::chrono::time_point_cast<std::chrono::milliseconds>(Clock::now());
}

void set_thread_clock_for_tests(std::function<TimePoint()> clock) { thread_clock = std::move(clock); }

std::string format_utc(TimePoint t) {
    using namespace std::chrono;
    // floor, not a truncating cast, keeps a time before 1970 on its own day with a remainder from
    // 0 to 86399999 ms. For example, -1 ms gives 1969-12-31 and a remainder of 86399999, written
    // 23:59:59.999.
    auto days_since = floor<days>(t);
    year_month_day ymd{days_since};
    auto ms = (t - days_since).count();
    // Hours need no modulo because the remainder is always under one day.
    long long h = ms / 3600000, m = (ms / 60000) % 60, s = (ms / 1000) % 60, f = ms % 1000;
    char buf[64];
    std::snprintf(buf, sizeof buf,
                  "%04d-%02u-%02u"
                  "T%02lld:%02lld:%02lld.%03lldZ",
                  int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()), h, m, s, f);
    return buf;
}

int64_t unix_seconds(TimePoint t) {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    // Times before 1970 give 0. The cast truncates toward zero, so -500 ms also gives 0.
    return s < 0 ? 0 : s;
}

namespace {
// Reads exactly n ASCII digits starting at pos. A text too short fails before any read past its
// end, and out is left untouched on failure.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}
}  // namespace

std::optional<TimePoint> parse_rfc3339(std::string_view s) {
    using namespace std::chrono;
    int Y, M, D, h, m, sec;
    // Once the year's digits and the 19-character minimum ("YYYY-MM-DDTHH:MM:SS") pass, every
    // fixed index up to s[18] is in range.
    if (!digits(s, 0, 4, Y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, M) || s[7] != '-' ||
        !digits(s, 8, 2, D) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, h) || s[13] != ':' ||
        !digits(s, 14, 2, m) || s[16] != ':' || !digits(s, 17, 2, sec))
        return std::nullopt;
    size_t pos = 19;
    long long frac_ms = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        size_t start = pos;
        // Fraction digits weigh 100, 10 and 1 ms, after which the scale is 0. Later digits are
        // read but add nothing, so ".5" is 500 ms and ".1234567" is 123 ms.
        long long scale = 100;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            frac_ms += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }
    // A zone is required here: "2024-05-01T09:30:00" with nothing after it fails.
    if (pos >= s.size()) return std::nullopt;
    int offset_min = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        int oh, om;
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om))
            return std::nullopt;
        // The sign applies to hours and minutes together: "-05:30" gives -330.
        offset_min = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    year_month_day ymd{year{Y}, month{unsigned(M)}, day{unsigned(D)}};
    // ok() rejects dates such as February 30. A seconds value of 60 is let through and simply adds
    // to the next minute, so 23:59:60 becomes the next day's 00:00:00.
    if (!ymd.ok() || h > 23 || m > 59 || sec > 60) return std::nullopt;
    // Subtracting the offset turns the written local time into UTC: 09:30+08:00 becomes 01:30Z.
    auto tp = sys_days(ymd) + hours(h) + minutes(m) + seconds(sec) + milliseconds(frac_ms) - minutes(offset_min);
    return time_point_cast<milliseconds>(tp);
}

}  // namespace timeutil

namespace timeutil {

namespace {

// A small cursor over the text, with the parser's failure kinds.
// The parser's failure texts.
constexpr const char* kEndOfInput = "premature end of input";
constexpr const char* kInvalidCharacters = "input contains invalid characters";
constexpr const char* kOutOfRange = "input is out of range";

// A cursor that the two parsers below advance field by field. err keeps only the first failure, so
// a later range check cannot overwrite the message of an earlier scan failure.
struct Scan {
    explicit Scan(std::string_view text) : s(text) {}
    std::string_view s;
    size_t pos = 0;
    std::string err;

    // Returning false lets callers write `return fail(...)` or `ok = fail(...)`.
    bool fail(const char* msg) {
        if (err.empty()) err = msg;
        return false;
    }
    // Unlike digits(), this moves pos as it reads and tells the two failures apart. For four
    // digits, "12a" fails as invalid characters and "12" as premature end of input.
    bool number(size_t n, int& out) {
        int v = 0;
        for (size_t i = 0; i < n; ++i) {
            if (pos >= s.size()) return fail(kEndOfInput);
            char c = s[pos];
            if (c < '0' || c > '9') return fail(kInvalidCharacters);
            v = v * 10 + (c - '0');
            ++pos;
        }
        out = v;
        return true;
    }
    // Takes any one character listed in chars: "Tt " accepts the separator in either case or as a
    // blank.
    bool expect(std::string_view chars) {
        if (pos >= s.size()) return fail(kEndOfInput);
        if (chars.find(s[pos]) == std::string_view::npos) return fail(kInvalidCharacters);
        ++pos;
        return true;
    }
};

// Milliseconds since 1970 of a civil date and time, with range checks.
std::optional<TimePoint> civil(int Y, int M, int D, int h, int m, int sec, int64_t frac_ms, int offset_min) {
    using namespace std::chrono;
    // Shared by parse_rfc3339_offset and parse_instant, with the same checks and arithmetic that
    // end parse_rfc3339.
    year_month_day ymd{year{Y}, month{unsigned(M)}, day{unsigned(D)}};
    if (!ymd.ok() || h > 23 || m > 59 || sec > 60) return std::nullopt;
    auto tp = sys_days(ymd) + hours(h) + minutes(m) + seconds(sec) + milliseconds(frac_ms) - minutes(offset_min);
    return time_point_cast<milliseconds>(tp);
}

}  // namespace

std::optional<OffsetTime> parse_rfc3339_offset(std::string_view text, std::string* error) {
    Scan sc{text};
    int Y = 0, M = 0, D = 0, h = 0, m = 0, sec = 0;
    int64_t frac_ms = 0;
    int offset = 0;
    bool ok = sc.number(4, Y) && sc.expect("-") && sc.number(2, M) && sc.expect("-") && sc.number(2, D) &&
              sc.expect("Tt ") && sc.number(2, h) && sc.expect(":") && sc.number(2, m) && sc.expect(":") &&
              sc.number(2, sec);
    if (ok && sc.pos < text.size() && text[sc.pos] == '.') {
        ++sc.pos;
        size_t start = sc.pos;
        int64_t scale = 100;
        while (sc.pos < text.size() && text[sc.pos] >= '0' && text[sc.pos] <= '9') {
            frac_ms += (text[sc.pos] - '0') * scale;
            scale /= 10;
            ++sc.pos;
        }
        // A dot with no digits after it fails. The message is premature end of input when the dot
        // is the last character.
        if (sc.pos == start) ok = sc.fail(sc.pos >= text.size() ? kEndOfInput : kInvalidCharacters);
    }
    if (ok) {
        if (sc.pos >= text.size()) {
            ok = sc.fail(kEndOfInput);
        } else if (text[sc.pos] == 'Z' || text[sc.pos] == 'z') {
            ++sc.pos;
        } else if (text[sc.pos] == '+' || text[sc.pos] == '-') {
            int sign = text[sc.pos] == '-' ? -1 : 1;
            ++sc.pos;
            int oh = 0, om = 0;
            ok = sc.number(2, oh) && sc.expect(":") && sc.number(2, om);
            // "+24:00" or "+05:60" scans well but is refused as out of range.
            if (ok && (oh > 23 || om > 59)) ok = sc.fail(kOutOfRange);
            offset = sign * (oh * 60 + om);
        } else {
            ok = sc.fail(kInvalidCharacters);
        }
    }
    if (ok && sc.pos != text.size()) ok = sc.fail("trailing input");
    std::optional<TimePoint> tp;
    if (ok) {
        tp = civil(Y, M, D, h, m, sec, frac_ms, offset);
        // A well-scanned text that names no real time, such as 2024-02-30 or hour 24, is reported
        // as out of range.
        if (!tp) ok = sc.fail(kOutOfRange);
    }
    if (!ok) {
        if (error) *error = sc.err;
        return std::nullopt;
    }
    // Keeping the written offset lets the time be written back the same way through
    // format_rfc3339.
    return OffsetTime{*tp, offset};
}

std::string format_rfc3339(TimePoint instant, int offset_minutes) {
    using namespace std::chrono;
    // An offset RFC 3339 cannot write (beyond ±23:59) would give a cut,
    // unreadable text: the same instant is written in UTC instead.
    constexpr int kMaxOffset = 23 * 60 + 59;
    // A zero offset is always written as "Z", so "+00:00" or "-00:00" read in comes back out as
    // "Z".
    if (offset_minutes == 0 || offset_minutes > kMaxOffset || offset_minutes < -kMaxOffset) return format_utc(instant);
    TimePoint local = instant + minutes(offset_minutes);
    // Formatting the shifted instant as UTC yields the local wall-clock fields. For 01:30Z at
    // +480, the text after pop_back ends "09:30:00.000", and "+08:00" is appended.
    std::string text = format_utc(local);  // "...mmmZ" in the shifted clock
    text.pop_back();
    const int a = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    char buf[8];  // "+HH:MM"
    // Eight bytes hold "+HH:MM" and the terminator, because the check above keeps the hours at two
    // digits.
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+', a / 60, a % 60);
    return text + buf;
}

std::optional<TimePoint> add_checked(TimePoint instant, int64_t amount, int64_t unit_ms, int offset_minutes) {
    int64_t delta = 0;
    // The GCC/Clang builtins report wraparound instead of overflowing, both for the product and
    // for the sum below.
    if (__builtin_mul_overflow(amount, unit_ms, &delta)) return std::nullopt;
    int64_t base = instant.time_since_epoch().count();
    int64_t sum = 0;
    if (__builtin_add_overflow(base, delta, &sum)) return std::nullopt;
    // Years 0000 to 9999, seen in the offset the result is written with.
    constexpr int64_t kMin = -62167219200000;  // 0000-01-01T00:00:00Z
    constexpr int64_t kMax = 253402300799999;  // 9999-12-31T23:59:59.999Z
    // The bound is checked on the clock reading format_rfc3339 would print. For example,
    // 9999-12-31T23:00Z plus an offset of +120 minutes would print year 10000, so it is refused
    // even though the UTC instant is within range.
    int64_t local = sum + int64_t(offset_minutes) * 60000;
    if (local < kMin || local > kMax) return std::nullopt;
    return TimePoint(std::chrono::milliseconds(sum));
}

// The date is required; after it, "HH:MM" is needed only if anything follows. Seconds are
// optional, a fraction is read only after seconds, and the zone is optional.
std::optional<TimePoint> parse_instant(std::string_view s) {
    Scan sc{s};
    int Y = 0, M = 0, D = 0, h = 0, m = 0, sec = 0;
    int64_t frac_ms = 0;
    int offset = 0;
    if (!(sc.number(4, Y) && sc.expect("-") && sc.number(2, M) && sc.expect("-") && sc.number(2, D)))
        return std::nullopt;
    // A bare date is midnight UTC: "2024-05-01" gives 2024-05-01T00:00:00Z.
    if (sc.pos < s.size()) {
        if (!(sc.expect("Tt ") && sc.number(2, h) && sc.expect(":") && sc.number(2, m))) return std::nullopt;
        // Seconds may be omitted even when a zone follows: "2024-05-01 09:30Z" parses.
        if (sc.pos < s.size() && s[sc.pos] == ':') {
            ++sc.pos;
            if (!sc.number(2, sec)) return std::nullopt;
            if (sc.pos < s.size() && s[sc.pos] == '.') {
                ++sc.pos;
                size_t start = sc.pos;
                int64_t scale = 100;
                while (sc.pos < s.size() && s[sc.pos] >= '0' && s[sc.pos] <= '9') {
                    frac_ms += (s[sc.pos] - '0') * scale;
                    scale /= 10;
                    ++sc.pos;
                }
                if (sc.pos == start) return std::nullopt;
            }
        }
        if (sc.pos < s.size()) {
            char c = s[sc.pos];
            if (c == 'Z' || c == 'z') {
                ++sc.pos;
            } else if (c == '+' || c == '-') {
                ++sc.pos;
                int oh = 0, om = 0;
                if (!(sc.number(2, oh) && sc.expect(":") && sc.number(2, om))) return std::nullopt;
                offset = (c == '-' ? -1 : 1) * (oh * 60 + om);
            } else {
                return std::nullopt;
            }
        }
        if (sc.pos != s.size()) return std::nullopt;
    }
    return civil(Y, M, D, h, m, sec, frac_ms, offset);
}

int compare_instants(std::string_view a, std::string_view b) {
    auto ta = parse_instant(a);
    auto tb = parse_instant(b);
    // When both parse, the comparison is by instant: "2024-05-01T09:30:00+08:00" equals
    // "2024-05-01T01:30:00Z".
    if (ta && tb) return *ta < *tb ? -1 : (*tb < *ta ? 1 : 0);
    // If either side fails to parse, both are compared as raw bytes, reduced to -1, 0 or 1.
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace timeutil
