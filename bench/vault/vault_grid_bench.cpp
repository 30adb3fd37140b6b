// SPDX-License-Identifier: GPL-3.0-or-later
// The vault screen's widgets over 10,000 items, offscreen: from a collection already read to the
// screen's first painted frame, and one frame of grid scrolling with every thumbnail cached.
#include "bench/widget_bench.h"
#include "core/state/provider_container.h"
#include "features/collection_screen/ui/knife_grid_model.h"
#include "features/collection_screen/ui/knife_grid_view.h"
#include "features/collection_screen/ui/vault_screen.h"
#include "features/collection_screen/vault_screen_controller.h"
#include "features/profile/profile_providers.h"
#include "features/vault/vault_providers.h"

#include "collection_overrides.h"
#include "generated_collection.h"

#include <QImage>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

constexpr int kPhotos = 24;

const std::vector<Knife>& collection10k() {
    static const std::vector<Knife> items =
        bench::generatedCollection(10'000, {.photos = kPhotos, .quantities = true});
    return items;
}

std::vector<Override> overrides() {
    std::vector<Override> overrides = bench::collectionOverrides(&collection10k);
    overrides.push_back(overrideWithValue(profileRepositoryProvider, std::shared_ptr<ProfileRepository>()));
    overrides.push_back(
        overrideWith(meProvider, [](Ref&) -> QCoro::Task<std::optional<Me>> { co_return std::nullopt; }));
    return overrides;
}

VaultScreenOptions quietOptions() {
    VaultScreenOptions options;
    options.go = [](const QString&, const QVariant&) {};
    options.push = [](const QString&) {};
    options.pushOffer = VaultPushOffer{.shouldOffer = []() -> QCoro::Task<bool> { co_return false; },
                                       .markShown = [] {},
                                       .enable = []() -> QCoro::Task<bool> { co_return false; }};
    options.coverFetch = [](QString) -> QCoro::Task<QByteArray> { co_return QByteArray(); };
    return options;
}

// Builds the screen on a container whose list is already read, shows it, and paints it once: the
// time from the records at hand to the first frame with cards.
void BM_FirstPaintFromCachedList10k(benchmark::State& state) {
    (void)collection10k();
    QImage frame = bench::windowFrame();
    for (auto _ : state) {
        state.PauseTiming();
        ProviderContainer container(overrides());
        (void)container.read(vaultListProvider);
        while (!container.read(vaultListProvider).hasValue())
            QCoreApplication::processEvents();
        state.ResumeTiming();
        VaultScreen screen(container, std::nullopt, quietOptions());
        screen.resize(1280, 800);
        screen.show();
        while (screen.gridModel().rowCount() == 0)
            QCoreApplication::processEvents();
        bench::paintFrame(frame, screen);
        state.PauseTiming();
        screen.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPaintFromCachedList10k)->Unit(benchmark::kMillisecond)->Iterations(10);

// One scroll step of the grid and the repaint of its viewport, every picture cached.
void BM_GridScrollFrame10k(benchmark::State& state) {
    ProviderContainer container(overrides());
    VaultScreen screen(container, std::nullopt, quietOptions());
    screen.resize(1280, 800);
    screen.show();
    while (screen.gridModel().rowCount() == 0)
        QCoreApplication::processEvents();
    QImage photo(screen.thumbnails().box(), QImage::Format_ARGB32_Premultiplied);
    for (int n = 0; n < kPhotos; ++n) {
        photo.fill(QColor::fromHsv(n * 15, 120, 140));
        screen.thumbnails().insert(bench::generatedCoverUrl(n), photo);
    }
    KnifeGridView& grid = screen.grid();
    QScrollBar* bar = grid.verticalScrollBar();
    QImage frame(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // Warm the doodles of the first screens.
    for (int step = 0; step < 40; ++step) {
        bar->setValue(step * 48);
        grid.viewport()->render(&frame);
    }
    int position = 0;
    for (auto _ : state) {
        position = (position + 48) % qMax(1, bar->maximum());
        bar->setValue(position);
        grid.viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
}
BENCHMARK(BM_GridScrollFrame10k)->Unit(benchmark::kMillisecond);

} // namespace
