// Registry of the libFuzzer targets.  All targets live in one program; the
// environment variable TANDREL_FUZZ_TARGET names the one a run exercises.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fuzz {
using Fn = int (*)(const std::uint8_t* data, std::size_t size);
struct Target {
    Target(const char* name, Fn fn);
};
}  // namespace fuzz
