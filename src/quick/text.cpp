#include "quick/text.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <unicode/ucasemap.h>

#include <cstdio>
#include <cstdlib>

#include "util/utf8.hpp"

namespace quick::text {

std::string bounded(std::string_view s, std::size_t limit) {
    return utf8::lossy(utf8::cut(s, limit), utf8::Repair::each_byte);
}

std::optional<std::string_view> last_chars(std::string_view s, std::size_t n) {
    std::size_t pos = s.size();
    for (std::size_t k = 0; k < n; ++k) {
        if (pos == 0) return std::nullopt;
        pos -= utf8::decode_before(s, pos).len;
    }
    return s.substr(pos);
}

namespace {
const UCaseMap* case_map() {
    static const UCaseMap* map = [] {
        UErrorCode err = U_ZERO_ERROR;
        UCaseMap* m = ucasemap_open("", 0, &err);  // root: no language-specific rules
        return U_SUCCESS(err) ? m : nullptr;
    }();
    return map;
}
}  // namespace

std::string to_lower(std::string_view s) {
    const UCaseMap* map = case_map();
    if (map == nullptr || s.empty()) return std::string(s);
    // Lower-casing grows a text by at most a factor of 3 (U+0130 -> i + U+0307).
    std::string out(s.size() * 3 + 16, '\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), s.data(),
                                       static_cast<int32_t>(s.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(len), '\0');
        err = U_ZERO_ERROR;
        len = ucasemap_utf8ToLower(map, out.data(), len, s.data(), static_cast<int32_t>(s.size()), &err);
    }
    if (U_FAILURE(err)) return std::string(s);
    out.resize(static_cast<std::size_t>(len));
    return out;
}

std::optional<int> ascii_number(std::string_view digits) {
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    int v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

namespace {
std::optional<int> chinese_digit(char32_t c) {
    switch (c) {
        case U'零':
        case U'〇':
            return 0;
        case U'一':
            return 1;
        case U'二':
        case U'两':
            return 2;
        case U'三':
            return 3;
        case U'四':
            return 4;
        case U'五':
            return 5;
        case U'六':
            return 6;
        case U'七':
            return 7;
        case U'八':
            return 8;
        case U'九':
            return 9;
        default:
            return std::nullopt;
    }
}
}  // namespace

std::optional<int> number(std::string_view text) {
    if (auto n = ascii_number(text)) return n;
    const std::u32string cs = utf8::code_points(text);
    if (cs.empty() || cs.size() > 3) return std::nullopt;
    const auto ten = cs.find(U'十');
    if (ten == std::u32string::npos) {
        if (cs.size() == 1) return chinese_digit(cs[0]);
        // "零五": a minute written with its leading zero.
        if (cs.size() == 2 && chinese_digit(cs[0]) == 0) {
            auto unit = chinese_digit(cs[1]);
            if (unit && *unit > 0) return unit;
        }
        return std::nullopt;
    }
    if (cs.find(U'十', ten + 1) != std::u32string::npos || ten > 1 || cs.size() - ten > 2) return std::nullopt;
    int tens = 1, units = 0;
    if (ten == 1) {
        auto d = chinese_digit(cs[0]);
        if (!d || *d < 2 || cs[0] == U'两') return std::nullopt;  // 二十, never 一十 or 两十
        tens = *d;
    }
    if (ten + 1 < cs.size()) {
        auto d = chinese_digit(cs[ten + 1]);
        if (!d || *d == 0 || cs[ten + 1] == U'两') return std::nullopt;
        units = *d;
    }
    return tens * 10 + units;
}

namespace {
// Generous for the short fixed patterns of this module, small enough that
// no input can make a search run away.
constexpr uint32_t kMatchLimit = 200000;
constexpr uint32_t kDepthLimit = 2000;

pcre2_match_context* match_context() {
    static pcre2_match_context* ctx = [] {
        pcre2_match_context* c = pcre2_match_context_create(nullptr);
        if (c != nullptr) {
            pcre2_set_match_limit(c, kMatchLimit);
            pcre2_set_depth_limit(c, kDepthLimit);
        }
        return c;
    }();
    return ctx;
}
}  // namespace

Regex::Regex(const char* pattern) {
    int errcode = 0;
    PCRE2_SIZE erroffset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP, &errcode,
                          &erroffset, nullptr);
    if (code_ == nullptr) {
        // The patterns are fixed texts of this module: a failure here is a
        // programming error, found by the first test that runs.
        PCRE2_UCHAR msg[256];
        pcre2_get_error_message(errcode, msg, sizeof msg);
        std::fprintf(stderr, "[quick] pattern does not compile at %zu: %s\n", static_cast<size_t>(erroffset),
                     reinterpret_cast<const char*>(msg));
        std::abort();
    }
    // Compiled to machine code where the platform allows it; the
    // interpreter runs the pattern otherwise.  Both honour the match limit.
    (void)pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() { pcre2_code_free(code_); }

std::optional<Regex::Match> Regex::search(std::string_view subject) const {
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_, nullptr);
    if (md == nullptr) return std::nullopt;
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, PCRE2_NO_UTF_CHECK, md,
                         match_context());
    std::optional<Match> out;
    if (rc > 0) {
        uint32_t pairs = pcre2_get_ovector_count(md);
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        Match m;
        m.groups.reserve(pairs);
        for (uint32_t g = 0; g < pairs; ++g) {
            // Groups past the last one that took part are unset too.
            if (static_cast<int>(g) >= rc || ov[2 * g] == PCRE2_UNSET)
                m.groups.emplace_back(std::string_view::npos, std::string_view::npos);
            else
                m.groups.emplace_back(ov[2 * g], ov[2 * g + 1]);
        }
        out = std::move(m);
    }
    pcre2_match_data_free(md);
    return out;
}

}  // namespace quick::text
