// UTF-8 reading speed over a mixed Chinese and ASCII text of 1 MiB, whole
// and with one byte in a hundred broken, and the trim of a short label.
#include <string>

#include <benchmark/benchmark.h>

#include "util/utf8.hpp"

namespace {

const std::string& mixed_text() {
    static const std::string text = [] {
        const std::string line = "明天下午3点和张伟喝咖啡, then review the Q3 notes 😀 王芳\n";
        std::string s;
        while (s.size() < (1u << 20)) s += line;
        return s;
    }();
    return text;
}

const std::string& broken_text() {
    static const std::string text = [] {
        std::string s = mixed_text();
        for (size_t i = 37; i < s.size(); i += 100) s[i] = static_cast<char>(0xFF);
        return s;
    }();
    return text;
}

// Runs f over the whole text each iteration and reports bytes per second.
template <class F>
void over_text(benchmark::State& state, const std::string& text, F f) {
    for (auto _ : state) benchmark::DoNotOptimize(f(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_IsValid(benchmark::State& s) {
    over_text(s, mixed_text(), [](const auto& t) { return utf8::is_valid(t); });
}
BENCHMARK(BM_IsValid);

void BM_LossyValid(benchmark::State& s) {
    over_text(s, mixed_text(), [](const auto& t) { return utf8::lossy(t); });
}
BENCHMARK(BM_LossyValid);

void BM_LossyBroken(benchmark::State& s) {
    over_text(s, broken_text(), [](const auto& t) { return utf8::lossy(t); });
}
BENCHMARK(BM_LossyBroken);

void BM_CodePoints(benchmark::State& s) {
    over_text(s, mixed_text(), [](const auto& t) { return utf8::code_points(t, utf8::Repair::each_byte); });
}
BENCHMARK(BM_CodePoints);

void BM_Count(benchmark::State& s) {
    over_text(s, mixed_text(), [](const auto& t) { return utf8::count(t); });
}
BENCHMARK(BM_Count);

void BM_TrimLabel(benchmark::State& state) {
    const std::string label = "\xE3\x80\x80  项目：年度回顾 \xC2\xA0\t";
    for (auto _ : state) benchmark::DoNotOptimize(utf8::trim(label));
}
BENCHMARK(BM_TrimLabel);

}  // namespace
