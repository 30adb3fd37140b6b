// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Benchmark support: a clock that stands still and a way to run the offline stores' tasks.

#include "core/async/clock.h"
#include "core/json/json.h"
#include "core/time/timestamp.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dadav::bench {

// Time stands still, so a cached entry stays fresh for the whole run.
class FixedClock final : public Clock {
public:
    Timestamp nowUtc() const override { return Timestamp::parse(std::string_view("2026-01-01T12:00:00Z")); }
    Duration monotonic() const override { return Duration(0); }
    QCoro::Task<void> sleep(Duration) override { co_return; }
};

// Without an application object every step of the offline stores resumes inline, so a task is done
// when its call returns.
template <typename T>
T finished(QCoro::Task<T> task) {
    std::optional<T> out;
    [](QCoro::Task<T> t, std::optional<T>& o) -> QCoro::Task<void> {
        o = co_await std::move(t);
    }(std::move(task), out);
    if (!out)
        throw std::logic_error("task did not finish inline");
    return std::move(*out);
}

inline void finished(QCoro::Task<void> task) {
    bool done = false;
    [](QCoro::Task<void> t, bool& d) -> QCoro::Task<void> {
        co_await std::move(t);
        d = true;
    }(std::move(task), done);
    if (!done)
        throw std::logic_error("task did not finish inline");
}

// A collection row of a typical size.
inline Json knifeRow(int i) {
    return Json{{"id", "8f1c2d3e-0000-4000-8000-" + std::to_string(100000000000 + i)},
                {"name", "Paramilitary 3 #" + std::to_string(i)},
                {"maker", "Spyderco"},
                {"category", "knife"},
                {"blade_steel", "S45VN"},
                {"blade_length_mm", 75.0},
                {"weight_g", 98},
                {"purchase_price", 189.95},
                {"is_favorite", i % 7 == 0},
                {"tags", Json::array({"edc", "folder"})},
                {"updated_at", "2026-01-01T10:00:00.123456+00:00"}};
}

// One object of `keys` members ("k0":0,"k1":1,...), about 11 bytes each.
inline std::string manyKeysText(std::int64_t keys) {
    std::string text = "{";
    for (std::int64_t i = 0; i < keys; ++i) {
        if (i > 0)
            text += ',';
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

// The key counts of the many-keys benchmarks (`->Apply(manyKeyCounts)`), fitted to a linear figure.
inline void manyKeyCounts(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)
        ->Arg(40'000)
        ->Arg(100'000)
        ->Arg(200'000)
        ->Unit(benchmark::kMillisecond)
        ->Complexity(benchmark::oN);
}

// What a many-keys benchmark reports: its key count for the fit, the bytes read and the time per key,
// which stays flat when the reading is linear in the size.
inline void reportKeys(benchmark::State& state, std::size_t textBytes) {
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(textBytes));
    state.counters["per_key"] = benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace dadav::bench
