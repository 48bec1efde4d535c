/*
 * Keeps every target that a fuzz::Target object registers in one map keyed by name, picks the one
 * TANDREL_FUZZ_TARGET names when libFuzzer initializes, and hands each input to it.
 */
#include "fuzz_target.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {
// A function-local static, so targets registered from other files' static objects find the map
// built, whatever their initialization order.
std::map<std::string, fuzz::Fn>& targets() {
    static std::map<std::string, fuzz::Fn> t;
    return t;
}
fuzz::Fn chosen = nullptr;
}  // namespace

fuzz::Target::Target(const char* name, Fn fn) { targets()[name] = fn; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* name = std::getenv("TANDREL_FUZZ_TARGET");
    if (name == nullptr || targets().count(name) == 0) {
        std::fprintf(stderr, "set TANDREL_FUZZ_TARGET to one of:");
        for (auto& [n, f] : targets()) std::fprintf(stderr, " %s", n.c_str());
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
    chosen = targets()[name];
    return 0;
}

// chosen is always set here, because initialization exits otherwise.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return chosen(data, size); }
