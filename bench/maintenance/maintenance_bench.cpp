// SPDX-License-Identifier: GPL-3.0-or-later
// `maintenanceSessions` over 10,000 complete log rows of one item, newest first, written mostly in
// sessions of one to three actions as the log form writes them.
#include "features/maintenance/maintenance_records.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace dadav;

std::vector<Json> logOf10000() {
    std::vector<Json> rows;
    rows.reserve(10'000);
    int session = 0;
    for (int i = 0; i < 10'000; ++i) {
        if (i % 3 != 1)
            ++session;
        const std::string stamp = "2025-03-09T10:" + std::to_string(10 + session % 50) + ":00." +
                                  std::to_string(100000 + session) + "+00:00";
        rows.push_back(Json{{"id", "00000000-0000-4000-8000-" + std::to_string(100000000000LL + i)},
                            {"knife_id", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
                            {"user_id", "11111111-1111-4111-8111-111111111111"},
                            {"action_type", i % 2 == 0 ? "sharpening" : "clean"},
                            {"action_date", "2025-03-09T13:30:00.000Z"},
                            {"notes", "Touched up the edge on the fine stone."},
                            {"cost", i % 3 == 0 ? Json(12.5) : Json()},
                            {"duration_minutes", i % 3 == 0 ? Json(40) : Json()},
                            {"performed_by", "owner"},
                            {"created_at", stamp},
                            {"sharpening_angle", 17.0},
                            {"sharpening_grit_low", 400},
                            {"sharpening_grit_high", 3000},
                            {"pivot_lubricant", nullptr},
                            {"torque_inlb", nullptr}});
    }
    return rows;
}

// The page's own copy of the log (the one it read) handed over, as the maintenance page does.
void BM_MaintenanceSessions10000(benchmark::State& state) {
    const std::vector<Json> rows = logOf10000();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Json> copy = rows;
        state.ResumeTiming();
        auto sessions = maintenanceSessions(std::move(copy));
        benchmark::DoNotOptimize(sessions);
        state.PauseTiming();
        sessions.clear();
        // The heap takes back the last result's 200,000 blocks here too: glibc otherwise merges
        // them at the next large allocation, which falls inside the timing.
        malloc_trim(0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MaintenanceSessions10000)->Unit(benchmark::kMillisecond);

// A caller that keeps its log pays for copying it first: the cost the page no longer has.
void BM_MaintenanceSessionsOfAKeptLog10000(benchmark::State& state) {
    const std::vector<Json> rows = logOf10000();
    for (auto _ : state) {
        auto sessions = maintenanceSessions(rows);
        benchmark::DoNotOptimize(sessions);
    }
}
BENCHMARK(BM_MaintenanceSessionsOfAKeptLog10000)->Unit(benchmark::kMillisecond);

void BM_MaintenanceSessionIndexes10000(benchmark::State& state) {
    const std::vector<Json> rows = logOf10000();
    for (auto _ : state) {
        auto sessions = maintenanceSessionIndexes(rows);
        benchmark::DoNotOptimize(sessions);
    }
}
BENCHMARK(BM_MaintenanceSessionIndexes10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
