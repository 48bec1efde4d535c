/*
 * Checks outside_json: parse within a size and depth bound drops each value nested past the depth
 * and names it by JSON pointer, parse_whole refuses text deeper than 64 levels, nesting_depth
 * counts bracket depth outside strings up to a limit, and element_of reads an array index from a
 * pointer.
 */
#include "util/outside_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;

std::string nested(size_t levels, const std::string& inner = "1") {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

// What is kept and what is named, for texts within and beyond the bound.
TEST(OutsideJson, ValuesTooDeepAreLeftOutAndNamed) {
    struct Case {
        std::string text;
        int bound;
        json kept;
        std::vector<std::string> too_deep;
    } cases[] = {
        {R"({"a":[1,{"b":"[[[["}]})", 3, json::parse(R"({"a":[1,{"b":"[[[["}]})"), {}},
        {nested(3), 3, json::parse(nested(3)), {}},
        {nested(4), 3, json::parse("[[[]]]"), {"/0/0/0"}},
        // Siblings before and after a deep value stay; each deep one is named.
        {"[1," + nested(5) + ",2," + nested(5) + ",3]", 2, json::parse("[1,[],2,[],3]"), {"/1/0", "/3/0"}},
        {R"({"rows":[{"id":"a"},{"id":"b","data":{"x":)" + nested(100000) + R"(,"y":2}},{"id":"c"}],"more":true})",
         4,
         json::parse(R"({"rows":[{"id":"a"},{"id":"b","data":{"y":2}},{"id":"c"}],"more":true})"),
         {"/rows/1/data/x"}},
        // Keys are written as JSON pointers write them.
        {R"({"a/b":{"c~d":{"e":{}}}})", 3, json::parse(R"({"a/b":{"c~d":{}}})"), {"/a~1b/c~0d/e"}},
    };
    for (const auto& c : cases) {
        // SIZE_MAX lifts the size limit so only the depth bound acts; with bound 3, nested(4)
        // keeps [[[]]] because the fourth array, at /0/0/0, is removed from its parent.
        auto parsed = outside_json::parse(c.text, {SIZE_MAX, c.bound});
        ASSERT_TRUE(parsed.ok()) << c.text.substr(0, 80) << ": " << parsed.error().to_text();
        EXPECT_EQ(parsed->value, c.kept) << c.text.substr(0, 80);
        EXPECT_EQ(parsed->too_deep, c.too_deep) << c.text.substr(0, 80);
    }
}

TEST(OutsideJson, FailuresAndHelpers) {
    auto big = outside_json::parse(R"(["abcdef"])", {5, 64});
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().to_text(), "JSON text larger than 5 bytes");
    // These fail as syntax errors, including a 100000-deep text missing its first bracket, rather
    // than as too deep.
    for (const std::string& bad :
         std::vector<std::string>{"", "{", nested(100000).substr(1), "[1] x", nested(70) + "]"}) {
        auto r = outside_json::parse(bad);
        ASSERT_FALSE(r.ok()) << bad.substr(0, 40);
        EXPECT_EQ(r.error().to_text(), "not valid JSON");
    }
    // The object adds one level to the 65 arrays, 66 in all, while nested(64) sits exactly at the
    // limit.
    auto whole = outside_json::parse_whole(R"({"a":)" + nested(65) + "}");
    ASSERT_FALSE(whole.ok());
    EXPECT_EQ(whole.error().to_text(), "JSON nested deeper than 64 levels");
    EXPECT_TRUE(outside_json::parse_whole(nested(64)).ok());

    // Brackets inside the string do not count: outer array, object and inner array make 3.
    EXPECT_EQ(outside_json::nesting_depth(R"(["]]\"[[[[", {"a":[]}])", 100), 3);
    // Counting stops one level past the limit, so 1000 levels report 11.
    EXPECT_EQ(outside_json::nesting_depth(nested(1000), 10), 11);

    EXPECT_EQ(outside_json::element_of("/rows/12/data/x", "rows"), 12u);
    EXPECT_EQ(outside_json::element_of("/rows/3", "rows"), 3u);
    for (const char* other : {"/rowsx/1", "/rows/", "/rows/x", "/rows/1x/a", "/contacts/1", "rows/1"})
        EXPECT_EQ(outside_json::element_of(other, "rows"), std::nullopt) << other;
}

}  // namespace
