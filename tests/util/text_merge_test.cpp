#include "util/text_merge.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// The table the page's merge passes too (apps/web-spa/tests/features/notes/noteMerge.test.ts).
nlohmann::json cases() {
    std::ifstream in(std::string(TANDREL_TEST_DATA_DIR) + "/text-merge/cases.json", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return nlohmann::json::parse(all.str())["cases"];
}

TEST(TextMerge, EveryCaseOfTheSharedTable) {
    const auto table = cases();
    ASSERT_GE(table.size(), 30u);
    for (const auto& c : table) {
        SCOPED_TRACE(c["what"].get<std::string>());
        const auto got = textmerge::merge_lines(c["base"].get<std::string>(), c["first"].get<std::string>(),
                                                c["second"].get<std::string>());
        EXPECT_EQ(got.text, c["merged"].get<std::string>());
        EXPECT_EQ(got.kept_places, c["kept_both"].get<size_t>());
        EXPECT_EQ(got.kept_both, c["kept_both"].get<size_t>() > 0);
    }
}

// Both devices merge the two copies in one order (the earlier change
// first), whichever is their own: a clean merge is the same either way.
TEST(TextMerge, ACleanMergeIsTheSameInEitherOrder) {
    const std::string base = "标题\n\n第一段\n第二段\n第三段\n";
    const std::string one = "标题\n\n第一段（改）\n第二段\n第三段\n";
    const std::string two = "标题\n\n第一段\n第二段\n第三段\n第四段\n";
    auto ab = textmerge::merge_lines(base, one, two), ba = textmerge::merge_lines(base, two, one);
    EXPECT_EQ(ab.text, ba.text);
    EXPECT_EQ(ab.text, "标题\n\n第一段（改）\n第二段\n第三段\n第四段\n");
    for (const auto& c : cases()) {
        if (c["kept_both"].get<size_t>() > 0) continue;
        SCOPED_TRACE(c["what"].get<std::string>());
        const std::string b = c["base"], f = c["first"], s = c["second"];
        // A line whose break both sides changed differently keeps the first's.
        if (c["what"].get<std::string>().find("CRLF turned") != std::string::npos) continue;
        EXPECT_EQ(textmerge::merge_lines(b, s, f).text, c["merged"].get<std::string>());
    }
}

// Long texts: a change too spread out to match line by line within the
// bounds is taken as one, and neither side's lines are lost.
TEST(TextMerge, LongAndWidelyChangedTextsKeepBothSides) {
    std::string middle;
    for (int i = 0; i < 12'500; ++i) middle += "代码行\n";
    const std::string base = "# 开头\n" + middle + "尾\n";
    auto far = textmerge::merge_lines(base, "# 开头改\n" + middle + "尾\n", "# 开头\n" + middle + "尾巴\n");
    EXPECT_EQ(far.text, "# 开头改\n" + middle + "尾巴\n");
    EXPECT_FALSE(far.kept_both);
    auto spread = [](const std::string& tag) {
        std::string out;
        for (int i = 0; i < 6000; ++i) out += i % 2 ? tag + std::to_string(i) + "\n" : "\n";
        return out;
    };
    auto wide = textmerge::merge_lines(base, spread("我"), spread("他"));
    EXPECT_TRUE(wide.kept_both);
    EXPECT_EQ(wide.text, spread("我") + spread("他"));
}

}  // namespace
