// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/bench_tasks.h"
#include "core/json/json.h"
#include "core/time/timestamp.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Times timestamp parsing, typed reads from one JSON row, and JSON parsing at the key counts that
// manyKeyCounts sets. Each benchmark builds its input before its loop, so only the calls are
// measured, and DoNotOptimize keeps the compiler from dropping unused results.
void BM_TimestampParse(benchmark::State& state) {
    const std::string text = "2024-03-05T10:20:30.123456+00:00";
    for (auto _ : state)
        benchmark::DoNotOptimize(dadav::Timestamp::parse(std::string_view(text)));
}
BENCHMARK(BM_TimestampParse);

void BM_StrictRowReads(benchmark::State& state) {
    // Parsed once outside the loop, so the five reads are timed without the parse.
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

// Objects of many keys (a shared item's specs, a body sent to the local backend).
void BM_ParseManyKeys(benchmark::State& state) {
    // The key count is the benchmark's argument; building the text here keeps that cost out of the
    // parse time.
    const std::string text = dadav::bench::manyKeysText(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(dadav::parseJson(std::string_view(text)));
    dadav::bench::reportKeys(state, text.size());
}
BENCHMARK(BM_ParseManyKeys)->Apply(dadav::bench::manyKeyCounts);

} // namespace

BENCHMARK_MAIN();
