// SPDX-License-Identifier: GPL-3.0-or-later
// The vault screen's controller over 10,000 items: what one keystroke of the search, one filter
// toggle and one sort change cost until the new visible list is ready, and a list change.
#include "core/state/provider_container.h"
#include "features/collection_screen/vault_collection.h"
#include "features/collection_screen/vault_screen_controller.h"
#include "features/vault/vault_providers.h"

#include "collection_overrides.h"
#include "generated_collection.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

using namespace dadav;

const std::vector<Knife>& collection10k() {
    static const std::vector<Knife> items = bench::generatedCollection(10'000, {.notesAndLabels = true});
    return items;
}

// A controller over a container whose collection list is the generated one, settled.
struct ScreenFixture {
    ScreenFixture()
        : container(bench::collectionOverrides(&collection10k))
        , controller(container, std::nullopt, nullptr) {
        while (controller.view().visible.empty())
            QCoreApplication::processEvents();
    }
    ProviderContainer container;
    VaultScreenController controller;
};

void BM_SearchKeystroke10k(benchmark::State& state) {
    ScreenFixture f;
    const QString queries[] = {QStringLiteral("para"), QStringLiteral("param"),
                               QStringLiteral("  Spyderco P")};
    std::size_t n = 0;
    for (auto _ : state) {
        f.controller.setQuery(queries[n++ % 3]);
        benchmark::DoNotOptimize(f.controller.view().visible.size());
    }
}
BENCHMARK(BM_SearchKeystroke10k)->Unit(benchmark::kMillisecond);

void BM_FavoritesToggle10k(benchmark::State& state) {
    ScreenFixture f;
    for (auto _ : state) {
        f.controller.toggleFavoritesOnly();
        benchmark::DoNotOptimize(f.controller.view().visible.size());
    }
}
BENCHMARK(BM_FavoritesToggle10k)->Unit(benchmark::kMillisecond);

void BM_LabelFilterToggle10k(benchmark::State& state) {
    ScreenFixture f;
    for (auto _ : state) {
        f.controller.toggleLabel(QStringLiteral("l3"));
        benchmark::DoNotOptimize(f.controller.view().visible.size());
    }
}
BENCHMARK(BM_LabelFilterToggle10k)->Unit(benchmark::kMillisecond);

void BM_SortChange10k(benchmark::State& state) {
    ScreenFixture f;
    std::size_t n = 0;
    for (auto _ : state) {
        f.controller.setSort(kVaultSorts[n++ % kVaultSorts.size()]);
        benchmark::DoNotOptimize(f.controller.view().visible.size());
    }
}
BENCHMARK(BM_SortChange10k)->Unit(benchmark::kMillisecond);

// The floor of a sort change: an index array sorted by one number per item made beforehand, the
// position breaking ties; nothing read from the records, no visible list made.
void BM_SortPrecomputedKeysFloor10k(benchmark::State& state) {
    std::vector<double> keys;
    for (const Knife& item : collection10k())
        keys.push_back(item.currentValue.value_or(item.purchasePrice.value_or(0)));
    std::vector<std::uint32_t> order(keys.size());
    for (auto _ : state) {
        std::iota(order.begin(), order.end(), 0U);
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return keys[a] > keys[b] || (keys[a] == keys[b] && a < b);
        });
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_SortPrecomputedKeysFloor10k)->Unit(benchmark::kMillisecond);

// A new collection list: the shared records and their search texts, made once per list.
void BM_IndexList10k(benchmark::State& state) {
    const std::vector<Knife>& items = collection10k();
    for (auto _ : state)
        benchmark::DoNotOptimize(indexVaultItems(items));
}
BENCHMARK(BM_IndexList10k)->Unit(benchmark::kMillisecond);

} // namespace
