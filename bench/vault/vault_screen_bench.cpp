// SPDX-License-Identifier: GPL-3.0-or-later
// The vault screen's controller over 10,000 items: what one keystroke of the search, one filter
// toggle and one sort change cost until the new visible list is ready, and a list change.
#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/state/provider_container.h"
#include "features/vault/vault_collection.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_screen_controller.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

const char* const kBrands[] = {"Spyderco", "Benchmade", "Chris Reeve", "Zero Tolerance", "Civivi", "Kershaw"};
const char* const kSteels[] = {"S45VN", "MagnaCut", "20CV", "M390", "D2", "14C28N"};
const char* const kCategories[] = {"knife", "knife", "knife", "pen", "flashlight", "watch"};

std::vector<Knife> generatedCollection(int count) {
    std::vector<Knife> items;
    items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Knife k;
        k.id = QStringLiteral("8f1c2d3e-0000-4000-8000-%1").arg(100000000000LL + i);
        k.userId = QStringLiteral("member-1");
        k.brand = QString::fromUtf8(kBrands[i % 6]);
        k.model = QStringLiteral("Paramilitary %1").arg(i);
        k.bladeSteel = QString::fromUtf8(kSteels[(i / 6) % 6]);
        k.category = QString::fromUtf8(kCategories[(i / 36) % 6]);
        k.handleMaterial = QStringLiteral("G10");
        k.notes = QStringLiteral("Carried on weekends, sharpened twice");
        k.purchasePrice = 50 + (i * 37) % 900;
        if (i % 3)
            k.currentValue = 60 + (i * 53) % 1200;
        k.isFavorite = i % 7 == 0;
        k.createdAt = QStringLiteral("2025-%1-%2T10:00:00.000000+00:00")
                          .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                          .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        k.updatedAt = k.createdAt;
        k.labels = {{QStringLiteral("l%1").arg(i % 20), QStringLiteral("Label %1").arg(i % 20),
                     QStringLiteral("sky")}};
        items.push_back(std::move(k));
    }
    return items;
}

const std::vector<Knife>& collection10k() {
    static const std::vector<Knife> items = generatedCollection(10'000);
    return items;
}

// A controller over a container whose collection list is the generated one, settled.
struct ScreenFixture {
    ScreenFixture()
        : container(std::vector<Override>{
              overrideWith(currentUserIdProvider,
                           [](Ref&) { return std::optional<QString>(QStringLiteral("member-1")); }),
              overrideWith(vaultListProvider,
                           [](Ref&) -> QCoro::Task<std::vector<Knife>> { co_return collection10k(); }),
              overrideWith(vaultOutboxProvider,
                           [](Ref&) -> QCoro::Task<std::vector<VaultMutation>> { co_return {}; }),
              overrideWith(subVaultsProvider,
                           [](Ref&) -> QCoro::Task<std::vector<SubVault>> { co_return {}; }),
              overrideWithValue(preferencesProvider,
                                std::shared_ptr<Preferences>(std::make_shared<InMemoryPreferences>())),
          })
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

// A new collection list: the shared records and their search texts, made once per list.
void BM_IndexList10k(benchmark::State& state) {
    const std::vector<Knife>& items = collection10k();
    for (auto _ : state)
        benchmark::DoNotOptimize(indexVaultItems(items));
}
BENCHMARK(BM_IndexList10k)->Unit(benchmark::kMillisecond);

} // namespace
