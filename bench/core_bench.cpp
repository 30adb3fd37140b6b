// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/json/json.h"
#include "core/time/timestamp.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

void BM_TimestampParse(benchmark::State& state) {
    const std::string text = "2024-03-05T10:20:30.123456+00:00";
    for (auto _ : state)
        benchmark::DoNotOptimize(dadav::Timestamp::parse(std::string_view(text)));
}
BENCHMARK(BM_TimestampParse);

void BM_StrictRowReads(benchmark::State& state) {
    const auto row = dadav::parseJson(std::string_view(
        R"({"name":"Para 3","blade_length_mm":75.0,"weight_g":98,"is_favorite":true,"tags":["edc","s30v"]})"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(dadav::json::textOrNull(row, "name"));
        benchmark::DoNotOptimize(dadav::json::numberOrNull(row, "blade_length_mm"));
        benchmark::DoNotOptimize(dadav::json::wholeOrNull(row, "weight_g"));
        benchmark::DoNotOptimize(dadav::json::flag(row, "is_favorite"));
        benchmark::DoNotOptimize(dadav::json::textList(row, "tags"));
    }
}
BENCHMARK(BM_StrictRowReads);

// One object of `keys` members ("k0": 0, "k1": 1, ...), about 11 bytes each.
std::string manyKeysText(std::int64_t keys) {
    std::string text = "{";
    for (std::int64_t i = 0; i < keys; ++i) {
        if (i > 0)
            text += ',';
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

// Objects of many keys (a shared item's specs, a body sent to the local backend): the time per key
// stays flat when parsing is linear in the size; the fitted figure is the time per key.
void BM_ParseManyKeys(benchmark::State& state) {
    const std::string text = manyKeysText(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(dadav::parseJson(std::string_view(text)));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["per_key"] = benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseManyKeys)
    ->Arg(10'000)
    ->Arg(40'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
