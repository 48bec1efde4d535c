// The three-way line merge of a note's body over long texts: a few lines
// changed on each side of a long note, and two widely changed notes (every
// third line changed differently on each side), where the search for the
// fewest changes meets its bounds and each side's change is taken whole.
// The sizes are the characters of each side.
#include <string>

#include <benchmark/benchmark.h>

#include "util/text_merge.hpp"

namespace {

// A note of about `chars` characters: numbered lines of mixed text; every
// `every`-th line (0: none) carries `mark`.
std::string note(size_t chars, int every, const std::string& mark) {
    std::string out;
    for (int i = 0; out.size() < chars * 2; ++i) {
        out += "第" + std::to_string(i) + "行 会议纪要 notes line";
        if (every && i % every == 0) out += mark;
        out += "\n";
    }
    return out;
}

void BM_MergeFewChanges(benchmark::State& state) {
    const auto chars = static_cast<size_t>(state.range(0));
    const std::string base = note(chars, 0, "");
    std::string first = base, second = base;
    first.insert(first.size() / 3, "这里加的一行\n");
    second.insert(second.size() * 2 / 3, "那里加的一行\n");
    for (auto _ : state) benchmark::DoNotOptimize(textmerge::merge_lines(base, first, second));
}
BENCHMARK(BM_MergeFewChanges)->Arg(1'000'000)->Arg(2'400'000)->Unit(benchmark::kMillisecond);

void BM_MergeWidelyChanged(benchmark::State& state) {
    const auto chars = static_cast<size_t>(state.range(0));
    const std::string base = note(chars, 0, ""), first = note(chars, 3, "（甲）"), second = note(chars, 3, "（乙）");
    for (auto _ : state) benchmark::DoNotOptimize(textmerge::merge_lines(base, first, second));
}
BENCHMARK(BM_MergeWidelyChanged)->Arg(1'000'000)->Arg(2'400'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
