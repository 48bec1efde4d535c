#include "util/app_identity.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

// The version written in the top-level CMakeLists.txt is the one the
// program reports everywhere (ping, client headers, shell, page).
TEST(AppIdentity, VersionIsTheProjectVersionOfTheBuild) {
    std::string data = TANDREL_TEST_DATA_DIR;  // {source}/tests/data
    std::ifstream f(data.substr(0, data.rfind("/tests/")) + "/CMakeLists.txt");
    ASSERT_TRUE(f.good());
    std::stringstream ss;
    ss << f.rdbuf();
    std::smatch m;
    std::string text = ss.str();
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(project\(\s*tandrel\s+VERSION\s+([0-9.]+))")));
    EXPECT_EQ(app_config::kVersion, m[1].str());
    EXPECT_TRUE(std::regex_match(std::string(app_config::kVersion), std::regex(R"([0-9]+\.[0-9]+\.[0-9]+)")));
}

}  // namespace
