// The result's JSON form: the direct writer and reader (the whole text of
// a document passes through them in the child and in the parent) against
// the general JSON library on the same values and texts.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "convert/convert.hpp"

namespace {

using convert::ConvertResult;
using convert::SourceFormat;

// Fills a ConvertResult whose sha1 is taken of the markdown itself, with fallback_used true
// exactly when a reason is passed, so every value is self-consistent.
ConvertResult result(std::string markdown, SourceFormat::Value format = SourceFormat::md, int64_t mtime = 1,
                     std::optional<std::string> reason = std::nullopt) {
    ConvertResult r;
    r.markdown = std::move(markdown);
    r.source_format = SourceFormat{format};
    r.source_sha1 = convert::sha1_hex(r.markdown);
    r.source_mtime_unix_ms = mtime;
    r.fallback_used = reason.has_value();
    r.fallback_reason = std::move(reason);
    return r;
}

// All 32 C0 control bytes, NUL included, plus DEL 0x7f; NUL is appended as a char because a C
// string literal would stop there.
std::string every_control_character() {
    std::string s;
    for (int c = 0; c < 0x20; ++c) s += static_cast<char>(c);
    return s + "\x7f";
}

// Values chosen to stress the writer: empty text, quote, backslash and slash, every control byte,
// and multibyte CJK with an emoji. It adds U+2028/U+2029 and a replacement character, about 2000
// lines of mixed escapes, a reason with quotes and a newline, and mtimes of 0, negative, INT64_MAX
// and INT64_MIN. Each SourceFormat value appears at least once.
std::vector<ConvertResult> results() {
    std::string long_text;
    for (int i = 0; i < 2000; ++i) long_text += "第 " + std::to_string(i) + " 行 \"quoted\" \\ back\tslash\n";
    return {
        result(""),
        result("plain text"),
        result("\"\\/"),
        result(every_control_character()),
        result("中文，한국어，日本語 😀 \u2028\u2029 \xef\xbf\xbd"),
        result(long_text, SourceFormat::pdf),
        result("<p>raw</p>", SourceFormat::html, 0, "no converter matched"),
        result("x", SourceFormat::html, -5, "转换器说 \"坏了\"\n第二行"),
        result("x", SourceFormat::docx, INT64_MAX),
        result("x", SourceFormat::xlsx, INT64_MIN),
        result("x", SourceFormat::pptx, 1700000000123),
        result("x", SourceFormat::txt),
        result("x", SourceFormat::other),
    };
}

// Compares ok flags first, printing the error of whichever side failed; both failing must give the
// same error text; both succeeding must agree field by field. The ASSERT only leaves this helper,
// not the calling loop.
void expect_same(const Result<ConvertResult>& got, const Result<ConvertResult>& want, const std::string& text) {
    ASSERT_EQ(got.ok(), want.ok()) << text << "\n" << (got.ok() ? want.error().to_text() : got.error().to_text());
    if (!want.ok()) {
        EXPECT_EQ(got.error().to_text(), want.error().to_text()) << text;
        return;
    }
    EXPECT_EQ(got->markdown, want->markdown) << text;
    EXPECT_EQ(got->source_format, want->source_format) << text;
    EXPECT_EQ(got->source_sha1, want->source_sha1) << text;
    EXPECT_EQ(got->source_mtime_unix_ms, want->source_mtime_unix_ms) << text;
    EXPECT_EQ(got->fallback_used, want->fallback_used) << text;
    EXPECT_EQ(got->fallback_reason, want->fallback_reason) << text;
}

// The direct writer must produce exactly the generic library's bytes, and its own reader must then
// recover every field from that text.
TEST(ConvertResultJson, WrittenByteForByteAsTheLibraryWritesIt) {
    for (const auto& r : results()) {
        auto direct = convert::write_result_json(r);
        auto library = convert::write_result_json_generic(r);
        ASSERT_TRUE(library.ok()) << library.error().to_text();
        ASSERT_TRUE(direct.ok()) << direct.error().to_text();
        EXPECT_EQ(*direct, *library);
        // And read back to the same values.
        auto back = convert::read_result_json(*direct);
        ASSERT_TRUE(back.ok()) << back.error().to_text();
        expect_same(back, r, *direct);
    }
}

// Three ways of being invalid UTF-8: a stray 0xff, the first two bytes of a three-byte sequence,
// and a lead byte 0xc3 followed by a non-continuation byte. Both writers must refuse them with the
// same text, in markdown and in the reason alike.
TEST(ConvertResultJson, TextThatIsNotUtf8FailsWithTheLibrarysText) {
    struct Case {
        const char* what;
        ConvertResult r;
    } cases[] = {
        {"markdown", result("ok \xff bad")},
        {"cut character", result("\xe4\xb8")},
        {"reason", result("x", SourceFormat::html, 1, std::string("\xc3\x28"))},
    };
    for (auto& c : cases) {
        auto direct = convert::write_result_json(c.r);
        auto library = convert::write_result_json_generic(c.r);
        ASSERT_FALSE(library.ok()) << c.what;
        ASSERT_FALSE(direct.ok()) << c.what;
        EXPECT_EQ(direct.error().to_text(), library.error().to_text()) << c.what;
    }
}

// Every text is read as the library reads it: the child's own form
// directly, everything else (other key orders, spaces, surrogate pairs,
// numbers out of the plain range, faults) through the library.
TEST(ConvertResultJson, ReadAsTheLibraryReadsIt) {
    // Rest of a valid object after source_format, letting each markdown case vary only the
    // markdown value.
    const std::string tail =
        R"(,"source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":false,"fallback_reason":null})";
    // Inserts raw JSON text, not a C++ string, as the markdown value, so escapes, bad values and
    // non-strings can all be tried.
    auto with_markdown = [&](const std::string& json_string) {
        return "{\"markdown\":" + json_string + ",\"source_format\":\"md\"" + tail;
    };
    // Same idea for the mtime: the number's text is placed verbatim, so forms such as "01", "-0",
    // "1e3" or "-" reach the reader unchanged.
    auto with_mtime = [](const std::string& number) {
        return R"({"markdown":"m","source_format":"md","source_sha1":"s","source_mtime_unix_ms":)" + number +
               R"(,"fallback_used":false,"fallback_reason":null})";
    };
    std::vector<std::string> texts = {
        with_markdown(R"("plain")"),
        with_markdown(R"("")"),
        with_markdown(R"("esc \" \\ \/ \b \f \n \r \t")"),
        with_markdown(R"("\u00e9\u00E9\u4e2d\u0000\u001f\u007f")"),
        with_markdown(R"("\ud83d\ude00 pair")"),
        with_markdown(R"("\ud800 lone high")"),
        with_markdown(R"("\udc00 lone low")"),
        with_markdown(R"("\u12")"),
        with_markdown(R"("\u12zz")"),
        with_markdown(R"("\x")"),
        with_markdown("\"raw\ttab\""),
        with_markdown("\"raw\nbreak\""),
        with_markdown("\"bad \xff byte\""),
        with_markdown("\"unterminated"),
        with_markdown(R"(null)"),
        with_markdown(R"(12)"),
        with_mtime("0"),
        with_mtime("-0"),
        with_mtime("-5"),
        with_mtime("01"),
        with_mtime("123456789012345678"),
        with_mtime("1234567890123456789"),
        with_mtime("9223372036854775807"),
        with_mtime("9223372036854775808"),
        with_mtime("-9223372036854775808"),
        with_mtime("-9223372036854775809"),
        with_mtime("18446744073709551616"),
        with_mtime("1.5"),
        with_mtime("1e3"),
        with_mtime("-"),
        with_mtime("true"),
        R"({"markdown":"m","source_format":"pdf","source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":true,"fallback_reason":"why \"so\""})",
        R"({"markdown":"m","source_format":"pdf","source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":true,"fallback_reason":7})",
        R"({"markdown":"m","source_format":"doc","source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":false,"fallback_reason":null})",
        R"({"markdown":"m","source_format":"md","source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":0,"fallback_reason":null})",
        R"({"markdown":"m","source_format":"md","source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":false})",
        R"({"markdown":"m","source_format":"md","source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":false,"fallback_reason":null,"extra":1})",
        R"({"markdown":"m","markdown":"n","source_format":"md","source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":false,"fallback_reason":null})",
        R"({"source_format":"md","markdown":"m","source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":false,"fallback_reason":null})",
        R"({ "markdown" : "m", "source_format":"md","source_sha1":"s","source_mtime_unix_ms":1,"fallback_used":false,"fallback_reason":null })",
        " \r\n\t" + with_markdown(R"("m")") + " \n",
        with_markdown(R"("m")") + "\n{}",
        with_markdown(R"("m")") + "x",
        with_markdown(R"("m")").substr(0, 40),
        "",
        "   ",
        "[]",
        "{}",
    };
    // No outcome is written down here: each text only has to give the generic reader's result,
    // success or error text alike.
    for (const auto& t : texts) expect_same(convert::read_result_json(t), convert::read_result_json_generic(t), t);
}

}  // namespace
