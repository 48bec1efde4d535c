// Text encodings of the Markdown file editor: UTF-8 and UTF-16 decoding with
// replacement, the GB18030 decoder and encoder (GBK is its two-byte part),
// and the charset guess for files that are not UTF-8.
//
// The GB18030 tables follow the WHATWG Encoding Standard.  The two-byte
// table is read once from the C library's GB18030 converter, which agrees
// with the standard's index except for 24 entries: the standard keeps the
// private-use mappings of the 2005 edition where the C library has moved to
// the 2022 one.  The four-byte table for the Basic Multilingual Plane is the
// standard's: every BMP code point from U+0080 that has no one- or two-byte
// code (the 2000 edition's two-byte table, in which 0xA8BC is U+E7C7),
// numbered in ascending order, with pointer 7457 meaning U+E7C7.
#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "md_editor/md_editor.hpp"
#include "util/utf8.hpp"

namespace md_editor {

namespace {

using utf8::kReplacement;

Decoded decode_utf8(std::string_view bytes) {
    Decoded d;
    d.encoding = "UTF-8";
    d.had_replacement = !utf8::is_valid(bytes);
    d.text = d.had_replacement ? utf8::lossy(bytes) : std::string(bytes);
    return d;
}

Decoded decode_utf16(std::string_view bytes, bool little_endian) {
    Decoded d;
    d.encoding = little_endian ? "UTF-16LE" : "UTF-16BE";
    d.text.reserve(bytes.size() * 3 / 2);
    uint32_t lead = 0;
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
        const uint32_t unit = little_endian ? (b0 | (b1 << 8)) : ((b0 << 8) | b1);
        if (lead != 0) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                utf8::append(d.text, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
                lead = 0;
                continue;
            }
            utf8::append(d.text, kReplacement);
            d.had_replacement = true;
            lead = 0;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            lead = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            utf8::append(d.text, kReplacement);
            d.had_replacement = true;
        } else {
            utf8::append(d.text, unit);
        }
    }
    if (lead != 0 || i < bytes.size()) {
        utf8::append(d.text, kReplacement);
        d.had_replacement = true;
    }
    return d;
}

// ---- GB18030 tables ----

constexpr size_t kTwoBytePointers = 23940;  // 126 lead bytes x 190 trail bytes
constexpr size_t kFourByteBmpPointers = 39420;
constexpr uint32_t kSupplementaryBase = 189000;
constexpr uint32_t kMaxPointer = 1237575;
constexpr uint16_t kNone = 0xFFFF;

// Two-byte codes where the standard's index differs from the 2022 edition.
constexpr std::array<std::pair<uint16_t, uint16_t>, 24> kIndexPrivateUse{{
    {0xA6D9, 0xE78D}, {0xA6DA, 0xE78E}, {0xA6DB, 0xE78F}, {0xA6DC, 0xE790}, {0xA6DD, 0xE791}, {0xA6DE, 0xE792},
    {0xA6DF, 0xE793}, {0xA6EC, 0xE794}, {0xA6ED, 0xE795}, {0xA6F3, 0xE796}, {0xFE51, 0xE816}, {0xFE52, 0xE817},
    {0xFE53, 0xE818}, {0xFE59, 0xE81E}, {0xFE61, 0xE826}, {0xFE66, 0xE82B}, {0xFE67, 0xE82C}, {0xFE6C, 0xE831},
    {0xFE6D, 0xE832}, {0xFE76, 0xE83B}, {0xFE7E, 0xE843}, {0xFE90, 0xE854}, {0xFE91, 0xE855}, {0xFEA0, 0xE864},
}};

uint32_t two_byte_pointer(unsigned lead, unsigned trail) {
    const unsigned offset = trail < 0x7F ? 0x40 : 0x41;
    return (lead - 0x81) * 190 + (trail - offset);
}

struct GbTables {
    bool ok = false;
    std::vector<uint16_t> index;     // two-byte pointer -> BMP code point (kNone: unmapped)
    std::vector<uint16_t> index_of;  // BMP code point -> first two-byte pointer (kNone: none)
    std::vector<uint16_t> four_cp;   // four-byte BMP pointer -> code point
    std::vector<uint16_t> four_of;   // BMP code point -> four-byte pointer (kNone: none)
};

bool load_two_byte_index(std::vector<uint16_t>& index) {
    iconv_t cd = iconv_open("UTF-32LE", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    index.assign(kTwoBytePointers, kNone);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            unsigned char out[8] = {};
            char* ip = in;
            char* op = reinterpret_cast<char*>(out);
            size_t il = 2, ol = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || ol != 4) continue;
            const uint32_t cp = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
            if (cp < 0x10000) index[two_byte_pointer(lead, trail)] = static_cast<uint16_t>(cp);
        }
    }
    iconv_close(cd);
    for (auto [code, cp] : kIndexPrivateUse) index[two_byte_pointer(code >> 8, code & 0xFF)] = cp;
    return true;
}

GbTables build_gb_tables() {
    GbTables t;
    if (!load_two_byte_index(t.index)) {
        std::fprintf(stderr, "[md_editor] GB18030 converter unavailable: GBK text cannot be decoded\n");
        return t;
    }
    t.index_of.assign(0x10000, kNone);
    std::vector<bool> two_byte(0x10000, false);
    for (size_t p = 0; p < t.index.size(); ++p) {
        const uint16_t cp = t.index[p];
        if (cp == kNone) continue;
        if (t.index_of[cp] == kNone) t.index_of[cp] = static_cast<uint16_t>(p);
        two_byte[cp] = true;
    }
    // The four-byte numbering was fixed by the 2000 edition, in which the
    // two-byte 0xA8BC was U+E7C7 rather than U+1E3F.
    two_byte[0x1E3F] = false;
    two_byte[0xE7C7] = true;
    t.four_cp.reserve(kFourByteBmpPointers);
    t.four_of.assign(0x10000, kNone);
    for (uint32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || two_byte[cp]) continue;
        t.four_of[cp] = static_cast<uint16_t>(t.four_cp.size());
        t.four_cp.push_back(static_cast<uint16_t>(cp));
    }
    if (t.four_cp.size() != kFourByteBmpPointers) {
        std::fprintf(stderr, "[md_editor] unexpected GB18030 table from the C library\n");
        return t;
    }
    t.four_of[0x1E3F] = kNone;
    t.four_cp[7457] = 0xE7C7;
    t.four_of[0xE7C7] = 7457;
    t.ok = true;
    return t;
}

const GbTables& gb_tables() {
    static const GbTables tables = build_gb_tables();
    return tables;
}

// The code point of a four-byte pointer, or none.
std::optional<uint32_t> four_byte_code_point(uint32_t pointer) {
    if ((pointer > 39419 && pointer < kSupplementaryBase) || pointer > kMaxPointer) return std::nullopt;
    if (pointer >= kSupplementaryBase) return 0x10000 + pointer - kSupplementaryBase;
    const auto& t = gb_tables();
    if (!t.ok) return std::nullopt;
    return t.four_cp[pointer];
}

void append_four_byte(std::string& out, uint32_t pointer) {
    const uint32_t b1 = pointer / (10 * 126 * 10);
    pointer %= 10 * 126 * 10;
    const uint32_t b2 = pointer / (10 * 126);
    pointer %= 10 * 126;
    const uint32_t b3 = pointer / 10;
    const uint32_t b4 = pointer % 10;
    out.push_back(static_cast<char>(b1 + 0x81));
    out.push_back(static_cast<char>(b2 + 0x30));
    out.push_back(static_cast<char>(b3 + 0x81));
    out.push_back(static_cast<char>(b4 + 0x30));
}

bool in(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

// The WHATWG gb18030 decoder (also the "gbk" decoder).  On a malformed
// sequence it emits one U+FFFD and resumes at the byte the standard puts
// back into the stream.
Decoded decode_gb18030(std::string_view bytes) {
    Decoded d;
    d.encoding = "GBK";
    d.text.reserve(bytes.size() * 3 / 2);
    const auto& t = gb_tables();
    auto error = [&] {
        utf8::append(d.text, kReplacement);
        d.had_replacement = true;
    };
    unsigned first = 0, second = 0, third = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (third != 0) {
            if (!in(b, 0x30, 0x39)) {
                // second, third and this byte are read again.
                first = second = third = 0;
                error();
                i -= 2;
                continue;
            }
            const uint32_t pointer = (((first - 0x81) * 10 + (second - 0x30)) * 126 + (third - 0x81)) * 10 + b - 0x30;
            first = second = third = 0;
            ++i;
            if (auto cp = four_byte_code_point(pointer))
                utf8::append(d.text, *cp);
            else
                error();
            continue;
        }
        if (second != 0) {
            if (in(b, 0x81, 0xFE)) {
                third = b;
                ++i;
                continue;
            }
            // second and this byte are read again.
            first = second = 0;
            error();
            i -= 1;
            continue;
        }
        if (first != 0) {
            if (in(b, 0x30, 0x39)) {
                second = b;
                ++i;
                continue;
            }
            const unsigned lead = first;
            first = 0;
            uint16_t cp = kNone;
            if ((in(b, 0x40, 0x7E) || in(b, 0x80, 0xFE)) && t.ok) cp = t.index[two_byte_pointer(lead, b)];
            if (cp != kNone) {
                utf8::append(d.text, cp);
                ++i;
                continue;
            }
            error();
            if (b >= 0x80) ++i;  // an ASCII byte is read again
            continue;
        }
        ++i;
        if (b < 0x80)
            d.text.push_back(static_cast<char>(b));
        else if (b == 0x80)
            utf8::append(d.text, 0x20AC);
        else if (b == 0xFF)
            error();
        else
            first = b;
    }
    if (first != 0 || second != 0 || third != 0) error();
    return d;
}

// GB18030 bytes of UTF-8 text.  With gbk set, U+20AC is the single byte
// 0x80 as the GBK encoder writes it, and a character outside the two-byte
// table is written as a decimal character reference ("&#128512;"), so the
// file stays GBK for every other program; `references` counts those.
// Without gbk such characters get their four-byte form.
std::string encode_gb18030(std::string_view text, bool gbk, size_t* references) {
    std::string out;
    out.reserve(text.size());
    const auto& t = gb_tables();
    for (size_t i = 0; i < text.size();) {
        const utf8::Char c = utf8::decode(text, i);  // ill-formed bytes as U+FFFD
        i += c.len;
        const uint32_t cp = c.cp;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        if (gbk && cp == 0x20AC) {
            out.push_back(static_cast<char>(0x80));
            continue;
        }
        const bool in_table = t.ok && cp < 0x10000 && t.index_of[cp] != kNone;
        if (!t.ok || (gbk && !in_table)) {
            // Without tables nothing but ASCII can be written faithfully.
            out += "&#" + std::to_string(cp) + ";";
            if (references) ++*references;
            continue;
        }
        if (in_table) {
            const uint32_t pointer = t.index_of[cp];
            const uint32_t lead = pointer / 190 + 0x81;
            const uint32_t trail = pointer % 190;
            out.push_back(static_cast<char>(lead));
            out.push_back(static_cast<char>(trail + (trail < 0x3F ? 0x40 : 0x41)));
            continue;
        }
        if (cp >= 0x10000) {
            append_four_byte(out, kSupplementaryBase + cp - 0x10000);
            continue;
        }
        append_four_byte(out, t.four_of[cp]);
    }
    return out;
}

// ---- charset guess ----

// The shape of bytes read as GB18030.
struct GbShape {
    size_t gb2312_pairs = 0;  // lead A1-F7, trail A1-FE: the GB2312 rows
    size_t hanzi_pairs = 0;   // lead B0-F7, trail A1-FE: GB2312 ideographs
    size_t other_pairs = 0;   // GBK extension pairs and the single byte 0x80
    size_t four_byte = 0;
    size_t invalid = 0;
};

GbShape gb_shape(std::string_view bytes) {
    GbShape s;
    size_t i = 0;
    const size_t n = bytes.size();
    auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        const unsigned b = at(i);
        if (b < 0x80) {
            ++i;
        } else if (b == 0x80) {
            ++s.other_pairs;
            ++i;
        } else if (b == 0xFF) {
            ++s.invalid;
            ++i;
        } else if (i + 3 < n && in(at(i + 1), 0x30, 0x39) && in(at(i + 2), 0x81, 0xFE) && in(at(i + 3), 0x30, 0x39)) {
            const uint32_t pointer =
                (((b - 0x81) * 10 + (at(i + 1) - 0x30)) * 126 + (at(i + 2) - 0x81)) * 10 + at(i + 3) - 0x30;
            if ((pointer > 39419 && pointer < kSupplementaryBase) || pointer > kMaxPointer)
                ++s.invalid;
            else
                ++s.four_byte;
            i += 4;
        } else if (i + 1 < n && (in(at(i + 1), 0x40, 0x7E) || in(at(i + 1), 0x80, 0xFE))) {
            const unsigned trail = at(i + 1);
            if (in(b, 0xA1, 0xF7) && in(trail, 0xA1, 0xFE)) {
                ++s.gb2312_pairs;
                if (b >= 0xB0) ++s.hanzi_pairs;
            } else {
                ++s.other_pairs;
            }
            i += 2;
        } else {
            ++s.invalid;
            ++i;
        }
    }
    return s;
}

// Whether bytes the detector did not take for Chinese read as plausible
// Chinese text anyway: every sequence well formed, and either GB2312
// ideographs that outnumber the rarer pairs, or four-byte sequences alone.
bool looks_like_gb(const GbShape& s) {
    if (s.invalid != 0) return false;
    if (s.hanzi_pairs > 0 && s.gb2312_pairs >= s.other_pairs) return true;
    return s.four_byte > 0 && s.gb2312_pairs + s.other_pairs == 0;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The detector's name for bytes, lower case; "" when it has no answer.
std::string detector_guess(std::string_view bytes) {
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> ud(uchardet_new(), uchardet_delete);
    if (!ud) return {};
    if (uchardet_handle_data(ud.get(), bytes.data(), bytes.size()) != 0) return {};
    uchardet_data_end(ud.get());
    const char* name = uchardet_get_charset(ud.get());
    return name ? lower(name) : std::string();
}

// Multi-byte encodings the detector names that are not Chinese GB: their
// text is not GBK, however its bytes happen to pair up.
bool other_multibyte(const std::string& name) {
    static const char* const kNames[] = {"big5", "euc-tw",   "euc-jp",     "shift_jis", "euc-kr",
                                         "uhc",  "iso-2022", "hz-gb-2312", "johab",     "cp949"};
    for (const char* k : kNames)
        if (name.find(k) != std::string::npos) return true;
    return false;
}

}  // namespace

namespace {

// Whether bytes read as UTF-16 in the given order: a NUL byte stands only
// as the high half of a unit (after ASCII characters), and nine units in
// ten are ASCII or of the common CJK, kana, Hangul, punctuation and
// full-width ranges.
bool reads_as_utf16(std::string_view bytes, bool little_endian) {
    size_t nul_high = 0, plausible = 0;
    const size_t units = bytes.size() / 2;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
        const unsigned hi = little_endian ? b1 : b0, lo = little_endian ? b0 : b1;
        if (lo == 0 && hi != 0) return false;  // a NUL in the low half: not this order
        const unsigned unit = (hi << 8) | lo;
        if (hi == 0 && lo != 0) ++nul_high;
        if ((hi == 0 && lo != 0) || (unit >= 0x2000 && unit <= 0x206F) || (unit >= 0x3000 && unit <= 0x9FFF) ||
            (unit >= 0xAC00 && unit <= 0xDFFF) || (unit >= 0xFF00 && unit <= 0xFFEF))
            ++plausible;
    }
    return nul_high > 0 && plausible * 10 >= units * 9;
}

}  // namespace

std::optional<Decoded> decode_utf16_without_mark(std::string_view bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0 || bytes.find('\0') == std::string_view::npos) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) return std::nullopt;  // marked: read by its mark
    if (reads_as_utf16(bytes, true)) return decode_utf16(bytes, true);
    if (reads_as_utf16(bytes, false)) return decode_utf16(bytes, false);
    return std::nullopt;
}

Decoded decode_lossy(std::string_view bytes, std::string_view hint) {
    const bool gb = hint == "gbk" || hint == "gb18030";
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
        return decode_utf8(bytes.substr(3));
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFF && b1 == 0xFE) return decode_utf16(bytes.substr(2), true);
        if (b0 == 0xFE && b1 == 0xFF) return decode_utf16(bytes.substr(2), false);
    }
    return gb ? decode_gb18030(bytes) : decode_utf8(bytes);
}

std::string detect_label(std::string_view bytes) {
    // UTF-16 with a mark: decoded by the mark, saved as UTF-8.
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) return "utf-8";
    }
    const std::string guess = detector_guess(bytes);
    const GbShape shape = gb_shape(bytes);
    const char* gb_label = shape.four_byte > 0 ? "gb18030" : "gbk";
    if (other_multibyte(guess)) return "unknown";
    if (guess.find("gb") != std::string::npos) return gb_label;
    if (guess.find("utf") != std::string::npos) return "utf-8";
    // A single-byte guess, or none: short Chinese texts give the detector
    // too little to go on.
    if (looks_like_gb(shape)) return gb_label;
    return "unknown";
}

std::string encode_for_label(std::string_view text, std::string_view label, size_t* references) {
    if (label == "utf-8-bom") {
        std::string out = "\xEF\xBB\xBF";
        out.append(text);
        return out;
    }
    if (label == "gbk") return encode_gb18030(text, true, references);
    if (label == "gb18030") return encode_gb18030(text, false, references);
    return std::string(text);
}

}  // namespace md_editor
