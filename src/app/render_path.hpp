// How the desktop shell's web view paints, decided once at start-up before
// the view exists.
//
// With a hardware GL the engine's own default (composited, painting on the
// GPU) is kept.  Without one (no usable render node, or Mesa told to use
// its software rasteriser) every composited frame is drawn by llvmpipe on
// the CPU, and painting straight into shared memory without compositing
// measured faster for scrolling and list updates; so the view is told never
// to composite.  Rendering variables the user set in the environment win:
// the shell then leaves the choice to the engine.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace render_path {

enum class Choice {
    engine_default,   // leave the hardware acceleration policy alone
    never_composite,  // WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
};

// Reads one environment variable (nullopt when unset).
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The kernel drivers behind the machine's DRM render nodes
// (/dev/dri/renderD*), e.g. "i915", "amdgpu"; "" for a node whose driver
// is unknown.  Empty when there is no render node.
std::vector<std::string> render_node_drivers();

// True when GL would be a software rasteriser: no render node of a real
// GPU, or the environment asks Mesa for software rendering.
bool software_gl(const EnvLookup& env, const std::vector<std::string>& drivers);

// True when the user set one of the engine's rendering variables.
bool user_chose(const EnvLookup& env);

Choice choose(const EnvLookup& env, const std::vector<std::string>& drivers);

// choose() over the process environment and this machine's render nodes.
Choice choose_here();

}  // namespace render_path
