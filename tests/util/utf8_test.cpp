/*
 * Checks the utf8 helpers against hand-written tables and, where ICU applies the same rule,
 * against ICU over every short input. The areas covered are forward and backward decoding of one
 * character under both repair rules, encoding of every scalar value, whole-text repair, counting
 * and validation, cutting at a byte limit, and White_Space classification with trimming. Each
 * table loop runs under SCOPED_TRACE with the input shown in hex, so a failure names its exact
 * bytes. The exhaustive loops stop at their first mismatch so one fault reports once.
 */
#include "util/utf8.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

namespace {

using utf8::Repair;

// Writes each byte as two uppercase hex digits and a space, e.g. "中" gives "E4 B8 AD ". buf holds
// 4 chars: the two digits, the space and snprintf's terminator.
std::string hex(std::string_view s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

// The table's len is the maximal_part length, where a prefix that is still valid, such as E4 B8,
// is consumed as one error of 2 bytes. An overlong, surrogate or over-range lead counts 1 byte,
// because its second byte already rules it out.
TEST(Utf8, DecodesWellFormedAndRepairsIllFormedSequences) {
    struct Case {
        std::string bytes;
        char32_t cp;
        size_t len;  // with maximal_part
        bool valid;
    } cases[] = {
        {"a", U'a', 1, true},
        {std::string(1, '\0'), 0, 1, true},
        {"\x7F", 0x7F, 1, true},
        {"\xC2\x80", 0x80, 2, true},
        {"\xDF\xBF", 0x7FF, 2, true},
        {"\xE0\xA0\x80", 0x800, 3, true},
        {"\xE4\xB8\xAD", U'中', 3, true},
        {"\xED\x9F\xBF", 0xD7FF, 3, true},
        {"\xEE\x80\x80", 0xE000, 3, true},
        {"\xEF\xBF\xBD", 0xFFFD, 3, true},  // the replacement character itself is valid
        {"\xEF\xBF\xBF", 0xFFFF, 3, true},
        {"\xF0\x90\x80\x80", 0x10000, 4, true},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
        {"\xE4\xB8\xADx", U'中', 3, true},  // reads one character only
        // Overlong forms.
        {"\xC0\x80", 0xFFFD, 1, false},
        {"\xC1\xBF", 0xFFFD, 1, false},
        {"\xC0\xA0", 0xFFFD, 1, false},  // an overlong space
        {"\xE0\x80\x80", 0xFFFD, 1, false},
        {"\xE0\x9F\xBF", 0xFFFD, 1, false},
        {"\xF0\x80\x80\x80", 0xFFFD, 1, false},
        {"\xF0\x8F\xBF\xBF", 0xFFFD, 1, false},
        // Surrogates, and values above U+10FFFF.
        {"\xED\xA0\x80", 0xFFFD, 1, false},
        {"\xED\xBF\xBF", 0xFFFD, 1, false},
        {"\xF4\x90\x80\x80", 0xFFFD, 1, false},
        {"\xF5\x80\x80\x80", 0xFFFD, 1, false},
        {"\xFF", 0xFFFD, 1, false},
        {"\xFE", 0xFFFD, 1, false},
        // Stray continuation bytes.
        {"\x80", 0xFFFD, 1, false},
        {"\xBF\xBF", 0xFFFD, 1, false},
        // Truncated sequences: the maximal part is one error.
        {"\xC2", 0xFFFD, 1, false},
        {"\xE4\xB8", 0xFFFD, 2, false},
        {"\xE4\xB8x", 0xFFFD, 2, false},
        {"\xE4x", 0xFFFD, 1, false},
        {"\xF0\x9F\x98", 0xFFFD, 3, false},
        {"\xF0\x9F\x98\x41", 0xFFFD, 3, false},
        {"\xF0\x9F", 0xFFFD, 2, false},
        {"\xF0\x9F\xC0\x80", 0xFFFD, 2, false},
        {"\xF4\x8F\xBF", 0xFFFD, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.bytes));
        const utf8::Char got = utf8::decode(c.bytes, 0);
        EXPECT_EQ(static_cast<uint32_t>(got.cp), static_cast<uint32_t>(c.cp));
        EXPECT_EQ(got.len, c.len);
        EXPECT_EQ(got.valid, c.valid);
        // Under each_byte, every ill-formed input is consumed one byte at a time. Valid input
        // reads the same under both rules, so only len differs.
        const utf8::Char each = utf8::decode(c.bytes, 0, Repair::each_byte);
        EXPECT_EQ(static_cast<uint32_t>(each.cp), static_cast<uint32_t>(c.cp));
        EXPECT_EQ(each.len, c.valid ? c.len : 1);
        EXPECT_EQ(each.valid, c.valid);
    }
}

// ICU's checked decoding (U8_NEXT) follows the same table of well-formed
// sequences and the same maximal-part rule: compare on every text of one
// to three bytes and on four-byte texts over the bytes where the rules turn.
TEST(Utf8, AgreesWithIcuOnShortTexts) {
    // Decodes s once with U8_NEXT and once with utf8::decode and requires the same validity,
    // length and code point. ICU signals an error with a negative c and advances i past the bytes
    // it consumed. Returns false after one ADD_FAILURE so the callers can stop.
    auto check = [](const std::string& s) {
        int32_t i = 0;
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
        const utf8::Char got = utf8::decode(s, 0);
        const bool ok = got.valid == (c >= 0) && got.len == static_cast<size_t>(i) &&
                        got.cp == (c >= 0 ? static_cast<char32_t>(c) : utf8::kReplacement);
        if (!ok)
            ADD_FAILURE() << hex(s) << ": icu " << c << "/" << i << ", ours " << static_cast<uint32_t>(got.cp) << "/"
                          << got.len;
        return ok;
    };
    std::string s;
    for (int a = 0; a < 256; ++a) {
        s.assign(1, static_cast<char>(a));
        if (!check(s)) return;
        for (int b = 0; b < 256; ++b) {
            s.assign({static_cast<char>(a), static_cast<char>(b)});
            if (!check(s)) return;
            // For a byte below C2 or above F4 the result is fixed by that byte alone (ASCII, or a
            // 1-byte error). Only the 51 leads C2..F4 get a third byte: 51 × 256 × 256 = 3,342,336
            // three-byte texts.
            if (a < 0xC2 || a > 0xF4) continue;  // no third byte can change the answer
            for (int c = 0; c < 256; ++c) {
                s.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
                if (!check(s)) return;
            }
        }
    }
    // Bytes where a lead or continuation range begins or ends. 8F/90 bound F4's second byte, 9F/A0
    // bound E0's and ED's, C1/C2 the first two-byte lead, and F4/F5 the last four-byte lead. The
    // 24 values give 24⁴ = 331,776 four-byte texts.
    const unsigned char turns[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                   0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    for (unsigned char a : turns)
        for (unsigned char b : turns)
            for (unsigned char c : turns)
                for (unsigned char d : turns)
                    if (!check(
                            {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)}))
                        return;
}

// Round-trips every scalar value. Jumping from D800 to E000 skips the 2,048 surrogates. want is
// the UTF-8 length: U+07FF takes 2 bytes, U+0800 takes 3, U+10000 takes 4.
TEST(Utf8, AppendWritesEveryScalarValueThatDecodeReadsBack) {
    std::string s;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp == 0xD800) cp = 0xE000;
        s.clear();
        utf8::append(s, cp);
        const size_t want = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        const utf8::Char back = utf8::decode(s, 0);
        if (s.size() != want || !back.valid || back.cp != cp || back.len != want) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(cp) << ": " << hex(s);
            return;
        }
    }
    // What is no scalar value is written as U+FFFD.
    for (char32_t cp : {char32_t{0xD800}, char32_t{0xDBFF}, char32_t{0xDC00}, char32_t{0xDFFF}, char32_t{0x110000},
                        char32_t{0x7FFFFFFF}}) {
        // Surrogates at both ends of their range, the first value past U+10FFFF and a large value
        // must each become the three bytes EF BF BD.
        s.clear();
        utf8::append(s, cp);
        EXPECT_EQ(s, "\xEF\xBF\xBD") << std::hex << static_cast<uint32_t>(cp);
    }
}

// count and code_points on the raw input must equal the same call on the text lossy produced, so
// counting with a repair rule matches repairing first. E4 B8 'x' is one error under maximal_part
// but two under each_byte. C0 AF, ED A0 80 and F4 90 80 80 have no valid prefix, so both rules
// give one R per byte.
TEST(Utf8, RepairsTextByEitherRule) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string maximal_part;
        std::string each_byte;
        size_t count;  // characters with maximal_part
    } cases[] = {
        {"", "", "", 0},
        {"abc 中文 😀", "abc 中文 😀", "abc 中文 😀", 8},
        {R, R, R, 1},
        {"a\xFF"
         "b",
         "a" + R + "b", "a" + R + "b", 3},
        {"\xE4\xB8"
         "x",
         R + "x", R + R + "x", 2},
        {"\xF0\x9F\x98", R, R + R + R, 1},
        {"\xED\xA0\x80", R + R + R, R + R + R, 3},
        {"\xC0\xAF", R + R, R + R, 2},
        {"\xF4\x90\x80\x80", R + R + R + R, R + R + R + R, 4},
        {"a\x80\x80"
         "b",
         "a" + R + R + "b", "a" + R + R + "b", 4},
        {"中\xE4\xB8\xE4\xB8\xAD", "中" + R + "中", "中" + R + R + "中", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.in));
        EXPECT_EQ(utf8::lossy(c.in), c.maximal_part);
        EXPECT_EQ(utf8::lossy(c.in, Repair::each_byte), c.each_byte);
        // Valid exactly when maximal_part repair changes nothing. The case holding a literal
        // U+FFFD shows an existing replacement character counts as valid.
        EXPECT_EQ(utf8::is_valid(c.in), c.in == c.maximal_part);
        EXPECT_EQ(utf8::count(c.in), c.count);
        EXPECT_EQ(utf8::count(c.in, Repair::each_byte), utf8::count(c.each_byte));
        EXPECT_EQ(utf8::code_points(c.in), utf8::code_points(c.maximal_part));
        EXPECT_EQ(utf8::code_points(c.in, Repair::each_byte), utf8::code_points(c.each_byte));
    }
    EXPECT_EQ(utf8::code_points("a中😀"), std::u32string(U"a中😀"));
    // The eight-byte ASCII steps of is_valid see a fault at any offset.
    for (size_t at = 0; at < 20; ++at) {
        // Twenty bytes hold two full eight-byte blocks and a four-byte tail, so the bad byte is
        // tried at every position of a block and of the tail.
        std::string s(20, 'a');
        s[at] = '\x80';
        EXPECT_FALSE(utf8::is_valid(s)) << at;
        // The two-byte é grows s to 21 bytes, so é is the last character only when at is 19.
        s.replace(at, 1, "é");
        EXPECT_TRUE(utf8::is_valid(s)) << at;
        s.pop_back();  // cuts the last character when it is é
        EXPECT_EQ(utf8::is_valid(s), at != 19) << at;
    }
}

// The character must end exactly at end. A stray continuation byte is read as a 1-byte error and
// is not walked back past. An end inside 中 is also a 1-byte error. Every invalid result here has
// len 1, unlike forward decoding. In the last case the stray byte before C2 A0 is ignored.
TEST(Utf8, DecodeBeforeReadsTheCharacterEndingThere) {
    struct Case {
        std::string s;
        size_t end;
        char32_t cp;
        size_t len;
        bool valid;
    } cases[] = {
        {"a", 1, U'a', 1, true},
        {"a中", 4, U'中', 3, true},
        {"a中", 1, U'a', 1, true},
        {"😀", 4, 0x1F600, 4, true},
        {"x😀", 5, 0x1F600, 4, true},
        {"\xC2\xA0", 2, 0xA0, 2, true},
        {"中\x80", 4, 0xFFFD, 1, false},  // a stray byte after a character is not part of it
        {"\x80\x80\x80\x80", 4, 0xFFFD, 1, false},
        {"\xE4\xB8", 2, 0xFFFD, 1, false},
        {"中", 2, 0xFFFD, 1, false},  // the end lies inside the character
        {"\xC0\xA0", 2, 0xFFFD, 1, false},
        {"\xED\xA0\x80", 3, 0xFFFD, 1, false},
        {"\x80\xC2\xA0", 3, 0xA0, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.s) + "@" + std::to_string(c.end));
        const utf8::Char got = utf8::decode_before(c.s, c.end);
        EXPECT_EQ(static_cast<uint32_t>(got.cp), static_cast<uint32_t>(c.cp));
        EXPECT_EQ(got.len, c.len);
        EXPECT_EQ(got.valid, c.valid);
    }
}

// cut keeps the longest prefix of at most max bytes that does not end inside a well-formed
// character. "😀😀" with max 7 keeps 4 bytes, since the second emoji would need 8. Ill-formed bytes
// count singly, so cuts may fall between them.
TEST(Utf8, CutNeverSplitsACharacter) {
    struct Case {
        std::string s;
        size_t max;
        std::string want;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"abc", 0, ""},
        {"a中b", 1, "a"},
        {"a中b", 2, "a"},
        {"a中b", 3, "a"},
        {"a中b", 4, "a中"},
        {"😀😀", 7, "😀"},
        {"😀😀", 5, "😀"},
        {"😀😀", 4, "😀"},
        {"😀😀", 3, ""},
        {"中", 2, ""},
        // Ill-formed bytes are no characters: cut like single bytes.
        {"a\x80\x80\x80\x80\x80", 3, "a\x80\x80"},
        {"\xE4\xB8\xE4\xB8", 1, "\xE4"},
        {"ab\xC0\xA0", 3, "ab\xC0"},
        {"\xED\xA0\x80", 2, "\xED\xA0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.s) + " max " + std::to_string(c.max));
        EXPECT_EQ(utf8::cut(c.s, c.max), c.want);
    }
    // Every cut of valid text is valid text and as long as it can be.
    const std::string text = "a中😀é b\xE3\x80\x80z";
    // Every max from 0 to the full length is tried. When the result is shorter than max, one more
    // byte must give an invalid prefix, which shows cut stopped only to avoid splitting a
    // character.
    for (size_t max = 0; max <= text.size(); ++max) {
        std::string_view got = utf8::cut(text, max);
        EXPECT_TRUE(utf8::is_valid(got)) << max;
        EXPECT_LE(got.size(), max);
        if (got.size() < max) {
            EXPECT_FALSE(utf8::is_valid(text.substr(0, got.size() + 1))) << max;
        }
    }
}

// Zero-width characters, U+180E, the byte order mark and U+FFFD are among the look-alikes that
// must not count as white space.
TEST(Utf8, WhiteSpaceIsUnicodesWhiteSpaceProperty) {
    const std::vector<char32_t> white = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                         0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                         0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : white) EXPECT_TRUE(utf8::is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
    // Neighbours and look-alikes that are not.
    for (char32_t c : {0x00,   0x08,   0x0E,   0x1C,   0x1F,   0x21,   0x84,   0x86,   0x9F,   0xA1,
                       0x167F, 0x1681, 0x180E, 0x1FFF, 0x200B, 0x200C, 0x200D, 0x2027, 0x202A, 0x202E,
                       0x2030, 0x205E, 0x2060, 0x2FFF, 0x3001, 0x3164, 0xFEFF, 0xFFFD, 0xE0020})
        EXPECT_FALSE(utf8::is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
    // And exactly as ICU's property says, over every code point.
    size_t seen = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const bool icu = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
        if (icu != utf8::is_white_space(c)) ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c);
        seen += icu;
    }
    // ICU's count over all code points must equal the 25 listed values, so the list is complete
    // for the ICU in use.
    EXPECT_EQ(seen, white.size());
}

// Ill-formed bytes stop trimming and stay, even C0 A0, an overlong form of a space. In the last
// case the scan from the end removes a well-formed no-break space, then stops at the stray byte
// before it.
TEST(Utf8, TrimRemovesWhiteSpaceAtBothEnds) {
    struct Case {
        std::string in;
        std::string want;
    } cases[] = {
        {"", ""},
        {"a", "a"},
        {"  a b  ", "a b"},
        {"\t\n\r\v\f a \x0B", "a"},
        {"\xE3\x80\x80 中 文\xC2\xA0", "中 文"},  // ideographic and no-break space
        {"\xE2\x80\x80\xE2\x80\x8A"
         "x\xE2\x80\xA8\xE2\x80\xA9",
         "x"},
        {"\xC2\x85x\xE1\x9A\x80", "x"},  // U+0085, U+1680
        {"\xE2\x80\xAF"
         "x\xE2\x81\x9F",
         "x"},  // U+202F, U+205F
        {" \xE3\x80\x80\n", ""},
        {"\xE2\x80\x8B"
         "x\xE2\x80\x8B",
         "\xE2\x80\x8B"
         "x\xE2\x80\x8B"},  // zero width space stays
        {"\xEF\xBB\xBF"
         "x",
         "\xEF\xBB\xBF"
         "x"},  // so does a byte order mark
        // Ill-formed bytes are not white space and are kept.
        {"\xE3\x80", "\xE3\x80"},
        {" \xE3\x80 ", "\xE3\x80"},
        {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},  // overlong spaces
        {" x\x80 ", "x\x80"},
        {"\x80\xC2\xA0", "\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.in));
        EXPECT_EQ(utf8::trim(c.in), c.want);
    }
}

}  // namespace
