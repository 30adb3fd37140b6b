// SPDX-License-Identifier: GPL-3.0-or-later
// The wishlist's all-items read with Offline access on: 5,000 wanted items in 25 lists from a
// stored snapshot, with the seeding of every list's and every item's entry that follows it. Reports
// the wall time, the UI thread's busy time and its longest single block between two waits of the
// event loop, as the offline UI-block bench does.
#include "bench/ui_blocks.h"
#include "features/wishlist/wishlist_repository.h"
#include "features/wishlist/wishlist_test_fixture.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include "wishlist_bench_rows.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace dadav;
using namespace std::chrono_literals;

constexpr int kItems = 5'000;
constexpr int kLists = 25;

struct StoredWishlists {
    test::ScriptedBackend backend{{.member = test::kScriptedMember}};
    test::WishlistFixture fixture{backend.client, backend.clock};
    QStringList listIds;

    StoredWishlists() {
        fixture.offlineAccess = true;
        const Json rows = bench::wishlistRows(fixture.member(), kItems, kLists);
        // A read that reaches the backend answers the same rows, so only the cache path is timed.
        backend.server.on("GET", QStringLiteral("/rest/v1/wishlist_items"),
                          test::ScriptedResponse::json(200, QByteArray::fromStdString(rows.dump())));
        const OfflineWriteOptions options{.allowWhenDisabled = true, .notify = false};
        test::runTask(
            fixture.cache->writeJson(fixture.member(), WishlistRepository::kAllItemsKey, rows, options), 60s);
        for (int list = 0; list < kLists; ++list)
            listIds << QString::fromStdString(bench::wishlistListId(list));
    }
};

void BM_AllItemsFromSnapshotWithSeeding5k(benchmark::State& state) {
    double busy = 0;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto stored = std::make_unique<StoredWishlists>();
        state.ResumeTiming();
        bench::UiBlocks blocks;
        const auto items = test::runTask(stored->fixture.repo->allItems(false, stored->listIds), 120s);
        blocks.close();
        if (items.size() != std::size_t(kItems))
            state.SkipWithError("wrong answer");
        busy += blocks.busy();
        longest = std::max(longest, blocks.longest());
        state.PauseTiming();
        stored.reset();
        state.ResumeTiming();
    }
    state.counters["ui_busy_ms"] = busy / double(state.iterations());
    state.counters["ui_longest_block_ms"] = longest;
}
BENCHMARK(BM_AllItemsFromSnapshotWithSeeding5k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
