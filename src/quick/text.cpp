#include "quick/text.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <cstdlib>

namespace quick::text {

int decode_at(std::string_view s, std::size_t i, char32_t& cp) {
    auto byte = [&](std::size_t k) -> unsigned { return static_cast<unsigned char>(s[k]); };
    const std::size_t n = s.size();
    if (i >= n) return 0;
    unsigned b0 = byte(i);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return k < n && byte(k) >= lo && byte(k) <= hi;
    };
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (!cont(i + 1)) return 0;
        cp = ((b0 & 0x1F) << 6) | (byte(i + 1) & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
        unsigned hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
        if (!cont(i + 1, lo, hi) || !cont(i + 2)) return 0;
        cp = ((b0 & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
        unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        if (!cont(i + 1, lo, hi) || !cont(i + 2) || !cont(i + 3)) return 0;
        cp = ((b0 & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
        return 4;
    }
    return 0;
}

std::string well_formed(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        int len = decode_at(s, i, cp);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string bounded(std::string_view s, std::size_t limit) {
    if (s.size() > limit) {
        std::size_t cut = limit;
        // Step back over continuation bytes so a character is not split.
        for (int k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80; ++k) --cut;
        s = s.substr(0, cut);
    }
    return well_formed(s);
}

std::u32string code_points(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        int len = decode_at(s, i, cp);
        if (len == 0) {
            out.push_back(0xFFFD);
            ++i;
        } else {
            out.push_back(cp);
            i += len;
        }
    }
    return out;
}

std::optional<std::string_view> last_chars(std::string_view s, std::size_t n) {
    std::size_t pos = s.size();
    for (std::size_t k = 0; k < n; ++k) {
        if (pos == 0) return std::nullopt;
        --pos;
        // Back to the lead byte of this character (at most 3 continuation bytes).
        int steps = 0;
        while (pos > 0 && steps < 3 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) {
            --pos;
            ++steps;
        }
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

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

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
