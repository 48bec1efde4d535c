#include "util/text_merge.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* what;
    const char* base;
    const char* first;
    const char* second;
    const char* merged;
    bool kept_both;
};

TEST(TextMerge, EachSidesChangesStandAndNothingIsDropped) {
    const Case cases[] = {
        {"one side changed", "a\nb\n", "a\nB\n", "a\nb\n", "a\nB\n", false},
        {"the other side changed", "a\nb\n", "a\nb\n", "a\nb\nc\n", "a\nb\nc\n", false},
        {"both alike", "a\n", "x\n", "x\n", "x\n", false},
        {"far apart", "1\n2\n3\n4\n5\n6\n", "一\n2\n3\n4\n5\n6\n", "1\n2\n3\n4\n5\n六\n", "一\n2\n3\n4\n5\n六\n",
         false},
        {"added at both ends", "正文\n", "开头\n正文\n", "正文\n结尾\n", "开头\n正文\n结尾\n", false},
        {"one line, no newline", "first", "body a", "body b", "body a\nbody b", true},
        {"the same line", "x\n中\ny\n", "x\n甲\ny\n", "x\n乙\ny\n", "x\n甲\n乙\ny\n", true},
        {"deleted on one side, changed on the other", "a\nb\n", "a\n", "a\nB\n", "a\nB\n", true},
        {"from nothing", "", "甲\n", "乙\n", "甲\n乙\n", true},
        {"CRLF lines", "a\r\nb\r\n", "a\r\nX\r\n", "a\r\nY\r\n", "a\r\nX\r\nY\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = textmerge::merge_lines(c.base, c.first, c.second);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->text, c.merged);
        EXPECT_EQ(got->kept_both, c.kept_both);
    }
}

// Both devices merge the two copies in one order (the earlier change
// first), whichever is their own: a clean merge is the same either way.
TEST(TextMerge, ACleanMergeIsTheSameInEitherOrder) {
    const std::string base = "标题\n\n第一段\n第二段\n第三段\n";
    const std::string one = "标题\n\n第一段（改）\n第二段\n第三段\n";
    const std::string two = "标题\n\n第一段\n第二段\n第三段\n第四段\n";
    auto ab = textmerge::merge_lines(base, one, two), ba = textmerge::merge_lines(base, two, one);
    ASSERT_TRUE(ab && ba);
    EXPECT_EQ(ab->text, ba->text);
    EXPECT_EQ(ab->text, "标题\n\n第一段（改）\n第二段\n第三段\n第四段\n");
}

}  // namespace
