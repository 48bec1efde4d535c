/*
 * Checks the text form of random and name-derived ids: the version digit in the third group (4 or
 * 5) and the variant digit 8, 9, a or b. Named ids must repeat for equal parts and change when
 * text moves across a part boundary, when parts swap order, when an empty part is added, or when
 * one character differs.
 */
#include "util/uuid.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace {

// Group 1 captures the version digit. Only lowercase hex matches.
const std::regex kForm("[0-9a-f]{8}-[0-9a-f]{4}-([0-9a-f])[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(Uuid, RandomAndNamedIdsHaveTheHyphenatedFormOfTheirVersion) {
    std::smatch m;
    const std::string random = uuid::v4(), named = uuid::named({"meeting", "e1", "c1"});
    ASSERT_TRUE(std::regex_match(random, m, kForm)) << random;
    EXPECT_EQ(m[1], "4");
    ASSERT_TRUE(std::regex_match(named, m, kForm)) << named;
    EXPECT_EQ(m[1], "5");
}

TEST(Uuid, NamedIdsAreTheSameForTheSamePartsOnly) {
    EXPECT_EQ(uuid::named({"meeting", "e1", "c1"}), uuid::named({"meeting", "e1", "c1"}));
    // Each pair differs only where parts meet, in their order, or in one character.
    const std::pair<std::string, std::string> kDiffer[] = {
        {uuid::named({"ab", "c"}), uuid::named({"a", "bc"})},
        {uuid::named({"e1", "c1"}), uuid::named({"c1", "e1"})},
        {uuid::named({"e1", ""}), uuid::named({"e1"})},
        {uuid::named({"e1", "c1"}), uuid::named({"e1", "c2"})},
    };
    for (const auto& [a, b] : kDiffer) EXPECT_NE(a, b);
}

}  // namespace
