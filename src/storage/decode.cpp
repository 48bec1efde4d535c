/*
 * Turns JSON argument values into typed fields and builds the failure texts a bad value gives.
 * describe() renders a value as its kind plus a literal, using float_text for doubles and
 * escape_into for strings; invalid_type, invalid_value and the other message builders wrap it.
 * Each read_ function returns an empty Failure on success and writes `out` only then, and the
 * optional readers take JSON null as empty. parse_arguments parses argument text without
 * exceptions, after first rewriting each bare integer -0 as -0.0.
 */
#include "storage/decode.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// pcre2.h picks its 8-bit API from this macro, so it must be defined before the include.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "util/utf8.hpp"

namespace decode {

// For label "标题", max 100 and got 120 this gives "「标题」过长：最多 100 个字符（收到 120 个）".
std::string too_long(std::string_view label, size_t max, size_t got) {
    return "「" + std::string(label) + "」过长：最多 " + std::to_string(max) + " 个字符（收到 " + std::to_string(got) +
           " 个）";
}

std::string out_of_range(std::string_view label, int64_t min, int64_t max, int64_t got) {
    return "「" + std::string(label) + "」超出范围：应在 " + std::to_string(min) + " 到 " + std::to_string(max) +
           " 之间（收到 " + std::to_string(got) + "）";
}

// True only for texts shaped like too_long or out_of_range: they start with 「 (rfind at 0 is a
// prefix test) and hold one of their two markers.
bool names_the_field(std::string_view failure) {
    return failure.rfind("「", 0) == 0 && (failure.find("」过长：") != std::string_view::npos ||
                                           failure.find("」超出范围：") != std::string_view::npos);
}

namespace {

// The shortest digits that read back as the same double, laid out as the
// reference reader prints them: plain decimal for magnitudes from 1e-5 up to
// below 1e16, with ".0" when whole (2.5, 3.0, 1000.0, 0.00001,
// 1000000000000000.0); exponent form outside that range, with no "+" and no
// leading zeros in the exponent (1e-7, 1e16, 1.2345678901234567e20).
std::string float_text(double d) {
    // NaN and infinities are handled before to_chars, whose exponent parsing below assumes a
    // finite value.
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    // The sign comes from signbit, so -0.0 reaches the zero case and prints "-0.0".
    std::string out = std::signbit(d) ? "-" : "";
    if (d == 0) return out + "0.0";
    char buf[64];
    // Scientific to_chars with no precision gives the shortest digits that read back as the same
    // double.
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
    std::string sci(buf, res.ptr);  // "1.8446744073709552e+19"
    size_t e = sci.find('e');
    std::string digits;
    for (size_t k = 0; k < e; ++k)
        if (sci[k] != '.') digits += sci[k];
    const long n = static_cast<long>(digits.size());
    // Worked: 1000 gives "1e+03", so digits "1", n 1, kk 4, k 3, and the first branch prints
    // "1000.0". 2.5 gives digits "25", kk 1, k -1, and the second branch prints "2.5".
    const long kk = std::atol(sci.c_str() + e + 1) + 1;  // 10^(kk-1) <= |d| < 10^kk
    const long k = kk - n;                               // |d| = digits * 10^k
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out.append(digits, 0, static_cast<size_t>(kk));
        out += '.';
        out.append(digits, static_cast<size_t>(kk), std::string::npos);
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += 'e';
        // The exponent is printed from the number, so it has no "+" and no leading zeros.
        out += std::to_string(kk - 1);
    }
    return out;
}

// Byte-wise form of escape_into for text that is not valid UTF-8 (the JSON
// reader never yields such text; values built in code might).
void escape_bytes_into(std::string& out, const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\0':
                    out += "\\0";
                    break;
                default:
                    if (c < 0x20 || c == 0x7f) {
                        char buf[16];
                        std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                        out += buf;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        // An ill-formed sequence is copied as it is; the bytes after it are
        // looked at again, so a quote or a control byte there is escaped.
        const utf8::Char ch = utf8::decode(s, i);
        const size_t len = ch.len;
        // An ill-formed sequence counts as code point 0, which is not in the list below, so its
        // bytes are appended unchanged.
        const uint32_t cp = ch.valid ? ch.cp : 0;
        bool nonprinting = (cp >= 0x80 && cp <= 0x9f) || cp == 0xad || (cp >= 0x200b && cp <= 0x200f) ||
                           (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xfeff ||
                           (cp >= 0xfff9 && cp <= 0xfffb) || cp == 0x061c || (cp >= 0x2066 && cp <= 0x206f) ||
                           (cp >= 0xe000 && cp <= 0xf8ff);
        if (nonprinting) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
            out += buf;
        } else {
            out.append(s, i, len);
        }
        i += len;
    }
}

// The characters a quoted literal escapes: the quote, the backslash, and
// every character that is not printable (controls, format characters,
// surrogates, private use, unassigned, line and paragraph separators,
// spaces other than the plain blank) or that extends the previous
// grapheme (combining marks, variation selectors).
const pcre2_code* escaped_chars() {
    // Compiled once on first use; the static's initialisation is thread-safe. A failed compile
    // leaves it null, and callers then fall back to escape_bytes_into.
    static pcre2_code* re = [] {
        int err = 0;
        PCRE2_SIZE offset = 0;
        // The leading (?! ) lookahead excludes the plain blank from \p{Zs}, so ordinary spaces
        // stay as they are.
        const char* pattern = "(?! )[\"\\\\\\p{Cc}\\p{Cf}\\p{Cs}\\p{Co}\\p{Cn}\\p{Zl}\\p{Zp}\\p{Zs}\\p{Gr_Ext}]";
        return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP, &err,
                             &offset, nullptr);
    }();
    return re;
}

// Escapes as a quoted literal: \" \\ \n \r \t \0, other characters that
// are not printable as \u{hex}, everything else (Chinese included) unchanged.
void escape_into(std::string& out, const std::string& s) {
    const pcre2_code* re = escaped_chars();
    if (re == nullptr) return escape_bytes_into(out, s);
    // Without match data the pattern cannot run, so the byte-wise form is used instead.
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);
    if (md == nullptr) return escape_bytes_into(out, s);
    // Output is built aside and added to `out` only at the end, so a failure found mid-text leaves
    // `out` untouched for the byte-wise redo.
    std::string result;
    size_t start = 0;
    bool valid = true;
    uint32_t options = 0;  // the first call checks the whole text is UTF-8
    for (;;) {
        int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), start, options, md, nullptr);
        // Later calls skip the UTF check because the first call already checked the whole text.
        // Invalid UTF-8 makes that first call return a negative code.
        options = PCRE2_NO_UTF_CHECK;
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0) {
            valid = false;
            break;
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        // The match spans one character; the unmatched stretch before it is copied as it is.
        size_t at = ov[0], end = ov[1];
        result.append(s, start, at - start);
        uint32_t cp = utf8::decode(s, at).cp;  // the match is one well-formed character
        switch (cp) {
            case '"':
                result += "\\\"";
                break;
            case '\\':
                result += "\\\\";
                break;
            case '\n':
                result += "\\n";
                break;
            case '\r':
                result += "\\r";
                break;
            case '\t':
                result += "\\t";
                break;
            case 0:
                result += "\\0";
                break;
            default: {
                char buf[16];
                std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
                result += buf;
            }
        }
        // Matching resumes after the escaped character. Each match consumes at least one
        // character, so the loop always moves forward.
        start = end;
    }
    pcre2_match_data_free(md);
    // Any match error discards the partial result and escapes the whole text byte by byte.
    if (!valid) return escape_bytes_into(out, s);
    result.append(s, start, std::string::npos);
    out += result;
}

}  // namespace

// Examples: 7 gives "integer `7`", 2.5 gives "floating point `2.5`", and a string with a quote
// gives "string \"a\\\"b\"". The default case covers the remaining value kinds.
std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(v.get<int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + float_text(v.get<double>()) + "`";
        case Json::value_t::string: {
            std::string out = "string \"";
            escape_into(out, v.get_ref<const std::string&>());
            out += '"';
            return out;
        }
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "bytes";
    }
}

std::string invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
    return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string unknown_variant(std::string_view name, std::string_view expected) {
    return "unknown variant `" + std::string(name) + "`, expected " + std::string(expected);
}

Failure read_text(const Json& v, std::string& out) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get<std::string>();
    return std::nullopt;
}

Failure read_opt_text(const Json& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    std::string s;
    if (auto f = read_text(v, s)) return f;
    out = std::move(s);
    return std::nullopt;
}

Failure read_i64(const Json& v, int64_t& out) {
    // A float is rejected even when whole: 3.0 fails with "invalid type: floating point `3.0`,
    // expected i64".
    if (v.is_number_float()) return invalid_type(v, "i64");
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        // An unsigned value past INT64_MAX, such as 18446744073709551615, is the right type but
        // out of range, so it fails as an invalid value.
        if (u > static_cast<uint64_t>(INT64_MAX)) return "invalid value: " + describe(v) + ", expected i64";
        out = static_cast<int64_t>(u);
        return std::nullopt;
    }
    if (v.is_number_integer()) {
        out = v.get<int64_t>();
        return std::nullopt;
    }
    return invalid_type(v, "i64");
}

Failure read_opt_i64(const Json& v, std::optional<int64_t>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    int64_t i = 0;
    if (auto f = read_i64(v, i)) return f;
    out = i;
    return std::nullopt;
}

Failure read_opt_i32(const Json& v, std::optional<int32_t>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    if (v.is_number_float()) return invalid_type(v, "i32");
    if (v.is_number_unsigned() || v.is_number_integer()) {
        // Range is checked in the value's own representation, so the narrowing cast below only
        // ever sees a value in the int32 range.
        bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= static_cast<uint64_t>(INT32_MAX)
                                           : (v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX);
        if (!fits) return "invalid value: " + describe(v) + ", expected i32";
        out = static_cast<int32_t>(v.get<int64_t>());
        return std::nullopt;
    }
    return invalid_type(v, "i32");
}

Failure read_opt_bool(const Json& v, std::optional<bool>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    out = v.get<bool>();
    return std::nullopt;
}

Failure read_text_list(const Json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    // Items are gathered aside, so the first non-string element fails the read with `out`
    // unchanged.
    std::vector<std::string> items;
    items.reserve(v.size());
    for (const auto& e : v) {
        if (!e.is_string()) return invalid_type(e, "a string");
        items.push_back(e.get<std::string>());
    }
    out = std::move(items);
    return std::nullopt;
}

Failure read_opt_text_list(const Json& v, std::optional<std::vector<std::string>>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    std::vector<std::string> items;
    if (auto f = read_text_list(v, items)) return f;
    out = std::move(items);
    return std::nullopt;
}

Failure read_field_text(const Json& v, Field<std::string>& out) {
    // Null gives Field::null(), unlike read_opt_text, which gives an empty optional.
    if (v.is_null()) {
        out = Field<std::string>::null();
        return std::nullopt;
    }
    std::string s;
    if (auto f = read_text(v, s)) return f;
    out = Field<std::string>::of(std::move(s));
    return std::nullopt;
}

Failure read_field_i64(const Json& v, Field<int64_t>& out) {
    if (v.is_null()) {
        out = Field<int64_t>::null();
        return std::nullopt;
    }
    int64_t i = 0;
    if (auto f = read_i64(v, i)) return f;
    out = Field<int64_t>::of(i);
    return std::nullopt;
}

Json parse_arguments(std::string_view text) {
    // Where each integer literal "-0" ends (just after its "0"), outside strings.
    std::vector<size_t> negative_zero_ends;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // A backslash skips the following character, so an escaped quote does not end the
            // string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
            continue;
        }
        // A '-' outside strings starts a number unless it signs an exponent.
        if (c != '-' || i + 1 >= text.size() || text[i + 1] != '0') continue;
        // A '-' right after e or E signs an exponent, as in 1e-0, and is not a number of its own.
        if (i > 0 && (text[i - 1] == 'e' || text[i - 1] == 'E')) continue;
        char after = i + 2 < text.size() ? text[i + 2] : ' ';
        // "-01", "-0.5" and "-0e1" are not the bare literal -0 and are left for the parser as they
        // are.
        if ((after >= '0' && after <= '9') || after == '.' || after == 'e' || after == 'E') continue;
        // Records the offset just past the '0', where ".0" is inserted.
        negative_zero_ends.push_back(i + 2);
    }
    // Text with no bare -0 is parsed unchanged. The third argument false asks the parser not to
    // throw.
    if (negative_zero_ends.empty()) return Json::parse(text, nullptr, false);
    std::string rewritten;
    rewritten.reserve(text.size() + 2 * negative_zero_ends.size());
    size_t from = 0;
    for (size_t end : negative_zero_ends) {
        rewritten.append(text, from, end - from);
        // Worked: {"a":-0} becomes {"a":-0.0}, so the value arrives as a floating-point negative
        // zero rather than as integer 0.
        rewritten += ".0";
        from = end;
    }
    rewritten.append(text, from, std::string_view::npos);
    return Json::parse(rewritten, nullptr, false);
}

}  // namespace decode
