// The three project templates: their ordered stages and closing stages.
//
// This table is the one source of stage names in the backend.  The stage
// list offered to the page, the first stage of a new project, the stage
// check of a project update, the completed_at rule and the start-up archive
// sweep all read it, so a change here changes all of them at once.
//
// Template names and stage names are compared as exact, case-sensitive
// bytes.  Constant data: no state, any thread, no lock.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace business::project_templates {

struct ProjectTemplate {
    std::string_view name;
    // Every stage of the template, in order; the first is where a new project starts.
    std::span<const std::string_view> stages;
    // The stages that close a project (stamp completed_at; swept into the archive).
    std::span<const std::string_view> closing_stages;

    bool has_stage(std::string_view stage) const;
    bool is_closing_stage(std::string_view stage) const;
};

namespace detail {
inline constexpr std::string_view kGeneralStages[] = {"待启动", "进行中", "待收尾", "已完成"};
inline constexpr std::string_view kGeneralClosing[] = {"已完成"};
inline constexpr std::string_view kSalesStages[] = {"线索", "商机", "沟通", "报价", "丢单", "中标"};
inline constexpr std::string_view kSalesClosing[] = {"中标", "丢单"};
inline constexpr std::string_view kProductDevStages[] = {"立项", "设计", "开发", "发布", "推广", "终止"};
inline constexpr std::string_view kProductDevClosing[] = {"终止"};
}  // namespace detail

// The templates at their fixed positions 0 ("general"), 1 ("sales"), 2 ("product_dev").
inline constexpr ProjectTemplate kTemplates[] = {
    {"general", detail::kGeneralStages, detail::kGeneralClosing},
    {"sales", detail::kSalesStages, detail::kSalesClosing},
    {"product_dev", detail::kProductDevStages, detail::kProductDevClosing},
};

// The template with that exact name, or null.
const ProjectTemplate* find(std::string_view name);
// "unknown template: {name}", for a name find() does not know.
std::string unknown_template_text(std::string_view name);
// "stage '{stage}' is not valid for template '{template}'".
std::string invalid_stage_text(std::string_view stage, std::string_view template_name);

// True when the template exists and the stage is one of its closing stages
// (what the archive sweep asks of a project row).
bool is_closing_stage(std::string_view template_name, std::string_view stage);

}  // namespace business::project_templates

namespace business::project {

// A copy of the template's stages in order; the plain message
// "unknown template: {template}" for a name outside the table.
Result<std::vector<std::string>> list_stages(std::string_view template_name);

}  // namespace business::project
