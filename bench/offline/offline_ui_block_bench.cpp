// SPDX-License-Identifier: GPL-3.0-or-later
// What the snapshot cache costs the UI thread with a large collection: seeding 10,000 per-item
// entries from a stored list, and the active list read with Offline access on (cached list, items
// already seeded). Each reports the wall time, the UI thread's busy time and its longest single
// block between two waits of the event loop.
#include "bench/ui_blocks.h"
#include "core/backend/backend_client.h"
#include "features/vault/vault_repository.h"
#include "features/vault/vault_test_harness.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include "bench/bench_tasks.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace dadav;
using namespace std::chrono_literals;

Json listOf(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        Json row = bench::knifeRow(i);
        row["user_id"] = test::kScriptedMember.toStdString();
        list.push_back(std::move(row));
    }
    return list;
}

struct Collection {
    test::ScriptedBackend backend;
    test::VaultHarness harness{backend.client};

    explicit Collection(int count) {
        harness.setOfflineAccess(true);
        const OfflineWriteOptions options{.allowWhenDisabled = true, .notify = false};
        test::runTask(harness.cache().writeJson(harness.member(), VaultRepository::kActiveListKey,
                                                listOf(count), options),
                      60s);
    }
};

// Runs `prepare` untimed, then `body` under the heartbeat.
template <typename Prepare, typename Body>
void measure(benchmark::State& state, Prepare prepare, Body body) {
    double busy = 0;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto prepared = prepare();
        state.ResumeTiming();
        bench::UiBlocks blocks;
        body(*prepared);
        blocks.close();
        busy += blocks.busy();
        longest = std::max(longest, blocks.longest());
        state.PauseTiming();
        prepared.reset();
        state.ResumeTiming();
    }
    state.counters["ui_busy_ms"] = busy / double(state.iterations());
    state.counters["ui_longest_block_ms"] = longest;
}

void seed(Collection& collection) {
    test::runTask(collection.harness.repo().seedKnifeRowsFromSnapshot(VaultRepository::kActiveListKey,
                                                                      collection.harness.member()),
                  120s);
}

void BM_SeedPerItemEntries10k(benchmark::State& state) {
    measure(
        state, [] { return std::make_unique<Collection>(10'000); }, seed);
}
BENCHMARK(BM_SeedPerItemEntries10k)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ListRead10kOfflineOn(benchmark::State& state) {
    Collection collection(10'000);
    seed(collection);
    measure(
        state, [&] { return std::make_unique<Collection*>(&collection); },
        [&](Collection* c) {
            const auto items = test::runTask(c->harness.repo().list(), 60s);
            if (items.size() != 10'000)
                state.SkipWithError("wrong answer");
        });
}
BENCHMARK(BM_ListRead10kOfflineOn)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
