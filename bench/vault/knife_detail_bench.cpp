// SPDX-License-Identifier: GPL-3.0-or-later
// The item detail paging among 10,000 sibling ids, offscreen: one page turn with the paint of the
// frame it shows, and the pages alive after a long walk (the pager keeps at most three).
#include "bench/widget_bench.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/hardness/hardness_repository.h"
#include "features/item_pages/ui/knife_detail_screen.h"
#include "features/vault/vault_providers.h"

#include "features/labels/labels_providers.h"
#include "generated_collection.h"

#include <QHash>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

constexpr int kSiblings = 10'000;

const QHash<QString, Knife>& items10k() {
    static const QHash<QString, Knife> items = [] {
        QHash<QString, Knife> byId;
        for (Knife& item : bench::generatedCollection(kSiblings, {}))
            byId.insert(item.id, std::move(item));
        return byId;
    }();
    return items;
}

QStringList siblingIds() {
    QStringList ids;
    for (const Knife& item : bench::generatedCollection(kSiblings, {}))
        ids << item.id;
    return ids;
}

std::vector<Override> overrides() {
    return {
        overrideWith(knifeProvider,
                     [](Ref&, const QString& id) -> QCoro::Task<Knife> { co_return items10k().value(id); }),
        overrideWith(knifePhotosProvider,
                     [](Ref&, const QString&) -> QCoro::Task<std::vector<QString>> { co_return {}; }),
        overrideWith(knifeLabelsProvider,
                     [](Ref&, const QString&) -> QCoro::Task<std::vector<KnifeLabel>> { co_return {}; }),
        overrideWith(vaultOutboxProvider,
                     [](Ref&) -> QCoro::Task<std::vector<VaultMutation>> { co_return {}; }),
        overrideWith(
            hardnessProvider,
            [](Ref&, const HardnessQuery&) -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; }),
        overrideWithValue(hapticsProvider, std::make_shared<Haptics>()),
    };
}

KnifeDetailOptions quietOptions() {
    return {.go = [](const QString&) {}, .push = [](const QString&) {}, .back = [] {}};
}

// Lets the pages that a turn built read their items and lay out.
void settle(KnifeDetailScreen& screen) {
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    (void)screen;
}

// The detail screen over the generated siblings, opened at piece `first`, shown at window size
// and settled.
struct ShownDetail {
    explicit ShownDetail(int first)
        : screen(container, ids.at(first), ids, quietOptions()) {
        screen.resize(1280, 800);
        screen.show();
        settle(screen);
    }

    ProviderContainer container{overrides()};
    const QStringList ids = siblingIds();
    KnifeDetailScreen screen;
};

// One turn to the next piece and the paint of the frame that shows it (the neighbour it turns to is
// built already); then, untimed, the idle turn in which the new neighbour is built.
void BM_DetailPageTurnFrame10k(benchmark::State& state) {
    ShownDetail shown(0);
    KnifeDetailScreen& screen = shown.screen;
    QImage frame = bench::windowFrame();
    std::size_t mostBuilt = 0;
    int index = 0;
    for (auto _ : state) {
        index = (index + 1) % kSiblings;
        screen.pager().setCurrentIndex(index);
        bench::paintFrame(frame, screen);
        state.PauseTiming();
        settle(screen);
        mostBuilt = std::max(mostBuilt, screen.pager().built().size());
        state.ResumeTiming();
    }
    state.counters["pages_built_max"] = double(mostBuilt);
}

// The idle work after a turn: building the new neighbour page from its item.
void BM_DetailNeighbourBuild10k(benchmark::State& state) {
    ShownDetail shown(0);
    KnifeDetailScreen& screen = shown.screen;
    int index = 0;
    for (auto _ : state) {
        state.PauseTiming();
        index = (index + 1) % kSiblings;
        screen.pager().setCurrentIndex(index);
        state.ResumeTiming();
        settle(screen);
    }
}
BENCHMARK(BM_DetailNeighbourBuild10k)->Unit(benchmark::kMillisecond)->Iterations(200);

BENCHMARK(BM_DetailPageTurnFrame10k)->Unit(benchmark::kMillisecond)->Iterations(300);

// The paint of one frame while paging: the shown page, its neighbours built and waiting.
void BM_DetailFramePaint10k(benchmark::State& state) {
    ShownDetail shown(kSiblings / 2);
    KnifeDetailScreen& screen = shown.screen;
    QImage frame = bench::windowFrame();
    for (auto _ : state) {
        bench::paintFrame(frame, screen);
    }
}
BENCHMARK(BM_DetailFramePaint10k)->Unit(benchmark::kMillisecond);

// Memory stays flat over a long walk: the widgets alive under the pager before and after 500 turns.
void BM_DetailWalkKeepsThreePages10k(benchmark::State& state) {
    ProviderContainer container(overrides());
    const QStringList ids = siblingIds();
    for (auto _ : state) {
        KnifeDetailScreen screen(container, ids.at(kSiblings / 2), ids, quietOptions());
        screen.resize(1280, 800);
        screen.show();
        settle(screen);
        const auto before = screen.pager().findChildren<QWidget*>().size();
        for (int turn = 0; turn < 500; ++turn)
            screen.pager().setCurrentIndex(kSiblings / 2 + (turn % 2 == 0 ? turn : -turn) / 2);
        settle(screen);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.counters["pages_built"] = double(screen.pager().built().size());
        state.counters["widgets_before"] = double(before);
        state.counters["widgets_after"] = double(screen.pager().findChildren<QWidget*>().size());
    }
}
BENCHMARK(BM_DetailWalkKeepsThreePages10k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
