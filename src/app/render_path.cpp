#include "app/render_path.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace render_path {

namespace {

// Render-node drivers that are not GPUs: the virtual GEM and KMS drivers
// give no acceleration, Mesa draws on them with llvmpipe.
constexpr std::array<std::string_view, 2> kSoftwareDrivers = {"vgem", "vkms"};

constexpr std::array<std::string_view, 3> kSoftwareGallium = {"llvmpipe", "softpipe", "swr"};

// The engine's own switches for compositing, painting and buffer sharing:
// when the user set any, the result is theirs to choose.
constexpr std::array<std::string_view, 6> kEngineVariables = {
    "WEBKIT_FORCE_COMPOSITING_MODE",  "WEBKIT_DISABLE_COMPOSITING_MODE",  "WEBKIT_SKIA_ENABLE_CPU_RENDERING",
    "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DMABUF_RENDERER_FORCE_SHM", "WEBKIT_FORCE_DMABUF_RENDERER"};

bool truthy(const std::optional<std::string>& v) {
    return v && !v->empty() && *v != "0" && *v != "false" && *v != "FALSE" && *v != "no";
}

template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& names) {
    for (auto n : names)
        if (value == n) return true;
    return false;
}

}  // namespace

std::vector<std::string> render_node_drivers() {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("renderD", 0) != 0) continue;
        // Not usable when this user may not open it (no "render" group).
        if (::access(it->path().c_str(), R_OK | W_OK) != 0) continue;
        std::error_code link_ec;
        const fs::path driver = fs::read_symlink(fs::path("/sys/class/drm") / name / "device" / "driver", link_ec);
        out.push_back(link_ec ? std::string() : driver.filename().string());
    }
    return out;
}

bool software_gl(const EnvLookup& env, const std::vector<std::string>& drivers) {
    if (truthy(env("LIBGL_ALWAYS_SOFTWARE"))) return true;
    if (auto g = env("GALLIUM_DRIVER"); g && one_of(*g, kSoftwareGallium)) return true;
    if (auto m = env("MESA_LOADER_DRIVER_OVERRIDE"); m && (*m == "swrast" || one_of(*m, kSoftwareGallium))) return true;
    for (const auto& d : drivers)
        if (!one_of(d, kSoftwareDrivers)) return false;
    return true;
}

bool user_chose(const EnvLookup& env) {
    for (auto name : kEngineVariables)
        if (env(name)) return true;
    return false;
}

Choice choose(const EnvLookup& env, const std::vector<std::string>& drivers) {
    if (user_chose(env)) return Choice::engine_default;
    return software_gl(env, drivers) ? Choice::never_composite : Choice::engine_default;
}

Choice choose_here() {
    const EnvLookup env = [](std::string_view name) -> std::optional<std::string> {
        const char* v = std::getenv(std::string(name).c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    };
    return choose(env, render_node_drivers());
}

}  // namespace render_path
