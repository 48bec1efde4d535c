// Outside JSON on arbitrary bytes, with a small depth bound so that the cut
// is reached often: what is kept is never nested deeper than the bound, a
// text within the bound reads exactly as nlohmann::json reads it, and what
// is left out is named by pointers one level each below the bound.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_target.hpp"
#include "util/outside_json.hpp"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

int depth_of(const nlohmann::json& j) {
    // The result is bounded, so this recursion is too.
    if (!j.is_structured()) return 0;
    int deepest = 0;
    for (const auto& e : j) deepest = std::max(deepest, depth_of(e));
    return deepest + 1;
}

int run(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr int kBound = 4;
    auto parsed = outside_json::parse(text, {SIZE_MAX, kBound});
    const bool within = outside_json::nesting_depth(text, kBound) <= kBound;
    if (within) {
        auto plain = nlohmann::json::parse(text, nullptr, false);
        check(parsed.ok() == !plain.is_discarded());
        if (parsed) check(parsed->value == plain && parsed->too_deep.empty());
    }
    if (!parsed) return 0;
    check(depth_of(parsed->value) <= kBound);
    // One "/" per level above the value left out ("/" inside a key is "~1").
    for (const auto& pointer : parsed->too_deep) check(std::count(pointer.begin(), pointer.end(), '/') == kBound);
    return 0;
}

const fuzz::Target target("outside_json", run);

}  // namespace
