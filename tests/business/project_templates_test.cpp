/*
 * Checks the fixed stage lists of the built-in project templates. list_stages returns a Result
 * holding the stages in order, or an error whose text names the requested template. Names match
 * exactly, with no change of case or trimming.
 */
#include "business/project_templates.hpp"

#include <gtest/gtest.h>

namespace {

using business::project::list_stages;
namespace pt = business::project_templates;

TEST(ProjectTemplates, ListStagesGivesEachTemplateInOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> stages;
    } cases[] = {
        {"general", {"待启动", "进行中", "待收尾", "已完成"}},
        {"sales", {"线索", "商机", "沟通", "报价", "丢单", "中标"}},
        {"product_dev", {"立项", "设计", "开发", "发布", "推广", "终止"}},
    };
    for (const auto& c : cases) {
        auto r = list_stages(c.name);
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(*r, c.stages) << c.name;
    }
}

TEST(ProjectTemplates, UnknownTemplateIsAPlainMessage) {
    // A capitalised name, an empty name, an unlisted name and a trailing space all fail.
    for (const char* name : {"Sales", "", "event_prep", "general "}) {
        auto r = list_stages(name);
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error().to_text(), std::string("unknown template: ") + name);
    }
}

TEST(ProjectTemplates, ClosingStages) {
    EXPECT_TRUE(pt::is_closing_stage("general", "已完成"));
    EXPECT_TRUE(pt::is_closing_stage("sales", "中标"));
    EXPECT_TRUE(pt::is_closing_stage("sales", "丢单"));
    EXPECT_TRUE(pt::is_closing_stage("product_dev", "终止"));
    EXPECT_FALSE(pt::is_closing_stage("sales", "报价"));
    EXPECT_FALSE(pt::is_closing_stage("general", "中标"));
    // A template name that doesn't exist yields false instead of an error.
    EXPECT_FALSE(pt::is_closing_stage("event_prep", "已完成"));
    ASSERT_NE(pt::find("sales"), nullptr);
    EXPECT_TRUE(pt::find("sales")->has_stage("沟通"));
    EXPECT_FALSE(pt::find("sales")->has_stage("进行中"));
    EXPECT_EQ(pt::find("Sales"), nullptr);
}

}  // namespace
