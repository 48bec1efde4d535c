/*
 * Checks how render_path picks between the engine's default rendering and never compositing, from
 * the environment and the driver names of the render nodes. Every case uses a fake environment
 * made by env_of, so no real variable or device is read. Software GL and the user's own engine
 * choice are asked separately: a user setting changes what choose returns but not what software_gl
 * reports.
 */
#include "app/render_path.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using render_path::Choice;

// Wraps a name-to-value map as an EnvLookup; the map is moved into the lambda so the lookup
// outlives the argument, and an unset name gives nullopt rather than an empty string.
render_path::EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(RenderPath, ChoiceFromRenderNodesAndEnvironment) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::vector<std::string> drivers;
        Choice want;
    };
    // The rule these rows trace: no render node, only vgem, or a request for software GL
    // (LIBGL_ALWAYS_SOFTWARE=1, GALLIUM_DRIVER=llvmpipe, a swrast loader override) gives
    // never_composite; a node with an empty driver name, or a real driver beside a virtual one,
    // keeps engine_default; any of the user's engine variables keeps engine_default even with no
    // GPU.
    const std::vector<Case> cases = {
        {"no render node (CI, Xvfb in a container)", {}, {}, Choice::never_composite},
        {"an Intel GPU", {}, {"i915"}, Choice::engine_default},
        {"an AMD GPU", {}, {"amdgpu"}, Choice::engine_default},
        {"a node whose driver is unknown", {}, {""}, Choice::engine_default},
        {"only the virtual GEM driver", {}, {"vgem"}, Choice::never_composite},
        {"virtual KMS beside a GPU", {}, {"vkms", "nouveau"}, Choice::engine_default},
        {"a GPU but Mesa told to use software", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, {"i915"}, Choice::never_composite},
        {"LIBGL_ALWAYS_SOFTWARE=0 is no request", {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, {"i915"}, Choice::engine_default},
        {"llvmpipe asked by name", {{"GALLIUM_DRIVER", "llvmpipe"}}, {"amdgpu"}, Choice::never_composite},
        {"a hardware gallium driver asked by name",
         {{"GALLIUM_DRIVER", "radeonsi"}},
         {"amdgpu"},
         Choice::engine_default},
        {"swrast loader override", {{"MESA_LOADER_DRIVER_OVERRIDE", "swrast"}}, {"i915"}, Choice::never_composite},
        // The user's own engine variables win over the shell's choice.
        {"user forces compositing without GPU", {{"WEBKIT_FORCE_COMPOSITING_MODE", "1"}}, {}, Choice::engine_default},
        {"user disables compositing", {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}, {}, Choice::engine_default},
        {"user asks for CPU painting", {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}, {}, Choice::engine_default},
        {"user turns the DMA-BUF renderer off", {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}, {}, Choice::engine_default},
    };
    for (const auto& c : cases) EXPECT_EQ(render_path::choose(env_of(c.env), c.drivers), c.want) << c.what;
}

TEST(RenderPath, SoftwareGlAndUserChoiceAreSeparateQuestions) {
    const auto env = env_of({{"WEBKIT_FORCE_COMPOSITING_MODE", "1"}});
    // With no render nodes software GL is reported even though the user set an engine variable;
    // that setting shows only in user_chose.
    EXPECT_TRUE(render_path::software_gl(env, {}));
    EXPECT_TRUE(render_path::user_chose(env));
    // A GL-library variable is not an engine choice, so user_chose stays false.
    EXPECT_FALSE(render_path::user_chose(env_of({{"LIBGL_ALWAYS_SOFTWARE", "1"}})));
}

}  // namespace
