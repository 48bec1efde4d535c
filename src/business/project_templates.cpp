/*
 * Looks up the fixed template table by exact byte comparison. find scans kTemplates in order and
 * returns a pointer into that static array, valid for the whole program, and the stage checks scan
 * a template's spans the same way. The free is_closing_stage combines the two, and list_stages
 * copies a template's stages into owned strings.
 */
#include "business/project_templates.hpp"

#include <algorithm>

namespace business::project_templates {

bool ProjectTemplate::has_stage(std::string_view stage) const {
    return std::find(stages.begin(), stages.end(), stage) != stages.end();
}

bool ProjectTemplate::is_closing_stage(std::string_view stage) const {
    return std::find(closing_stages.begin(), closing_stages.end(), stage) != closing_stages.end();
}

const ProjectTemplate* find(std::string_view name) {
    for (const auto& t : kTemplates)
        if (t.name == name) return &t;
    return nullptr;
}

bool is_closing_stage(std::string_view template_name, std::string_view stage) {
    const ProjectTemplate* t = find(template_name);
    // An unknown template answers false rather than failing, so a row naming one is never treated
    // as closed.
    return t != nullptr && t->is_closing_stage(stage);
}

std::string unknown_template_text(std::string_view name) { return "unknown template: " + std::string(name); }

std::string invalid_stage_text(std::string_view stage, std::string_view template_name) {
    return "stage '" + std::string(stage) + "' is not valid for template '" + std::string(template_name) + "'";
}

}  // namespace business::project_templates

namespace business::project {

Result<std::vector<std::string>> list_stages(std::string_view template_name) {
    const auto* t = project_templates::find(template_name);
    if (t == nullptr) return Error::message(project_templates::unknown_template_text(template_name));
    return std::vector<std::string>(t->stages.begin(), t->stages.end());
}

}  // namespace business::project
