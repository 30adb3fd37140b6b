// SPDX-License-Identifier: GPL-3.0-or-later
// The item editor offscreen: from an item already in the cache to the editor's first painted frame
// (a knife, and a flashlight with its specification fields).
#include "bench/widget_bench.h"
#include "core/backend/session_providers.h"
#include "core/platform/connectivity_providers.h"
#include "core/state/provider_container.h"
#include "features/item_pages/knife_editor_controller.h"
#include "features/item_pages/ui/knife_editor_screen.h"
#include "features/labels/labels_providers.h"
#include "features/profile/profile_providers.h"
#include "features/vault/vault_providers.h"

#include <QImage>
#include <QScrollArea>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

Knife cachedItem(const QString& category) {
    Knife k;
    k.id = QStringLiteral("00000000-0000-4000-8000-000000000001");
    k.userId = QStringLiteral("member-1");
    k.category = category;
    k.brand = QStringLiteral("Spyderco");
    k.model = QStringLiteral("Paramilitary 2");
    k.bladeSteel = QStringLiteral("CPM S30V");
    k.bladeLengthMm = 88.9;
    k.weightG = 100;
    k.lockType = QStringLiteral("compression_lock");
    k.purchasePrice = 120;
    k.currentValue = 250;
    k.specs = Json::parse(R"({"max_lumens": 1200, "battery": "18650", "usb_c_charging": true})");
    k.updatedAt = QStringLiteral("2026-03-01T10:00:00.123456+00:00");
    return k;
}

std::vector<Override> overrides(Knife item) {
    return {
        overrideWith(currentUserIdProvider,
                     [](Ref&) { return std::optional<QString>(QStringLiteral("member-1")); }),
        overrideWith(knifeEditorProvider,
                     [item](Ref&, const QString&) -> QCoro::Task<Knife> { co_return item; }),
        overrideWith(subVaultsProvider, [](Ref&) -> QCoro::Task<std::vector<SubVault>> { co_return {}; }),
        overrideWith(
            labelCatalogProvider,
            [](Ref&) -> QCoro::Task<std::vector<KnifeLabel>> { co_return std::vector<KnifeLabel>{}; }),
        overrideWith(knifeLabelsProvider,
                     [](Ref&, const QString&) -> QCoro::Task<std::vector<KnifeLabel>> {
                         co_return std::vector<KnifeLabel>{};
                     }),
        overrideWith(isOnlineProvider, [](Ref&) { return true; }),
        overrideWithValue(profileRepositoryProvider, std::shared_ptr<ProfileRepository>()),
        overrideWith(meProvider, [](Ref&) -> QCoro::Task<std::optional<Me>> { co_return std::nullopt; }),
    };
}

// The item is in the cache (its read answers at once); timed: building the screen, showing it,
// waiting for the form and painting the first frame at 1280x800.
void firstPaint(benchmark::State& state, const QString& category) {
    QImage frame = bench::windowFrame();
    const Knife item = cachedItem(category);
    for (auto _ : state) {
        state.PauseTiming();
        ProviderContainer container(overrides(item));
        state.ResumeTiming();
        KnifeEditorScreen screen(container, {.id = item.id},
                                 {.go = [](const QString&) {}, .pop = [] { return true; }});
        screen.resize(1280, 800);
        screen.show();
        while (!screen.findChild<QScrollArea*>(QStringLiteral("editorForm"))->isVisible())
            QCoreApplication::processEvents();
        bench::paintFrame(frame, screen);
        state.PauseTiming();
        screen.hide();
        state.ResumeTiming();
    }
}

void BM_EditorFirstPaintKnife(benchmark::State& state) {
    firstPaint(state, QStringLiteral("knife"));
}
BENCHMARK(BM_EditorFirstPaintKnife)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_EditorFirstPaintFlashlight(benchmark::State& state) {
    firstPaint(state, QStringLiteral("flashlight"));
}
BENCHMARK(BM_EditorFirstPaintFlashlight)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
