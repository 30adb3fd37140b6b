// SPDX-License-Identifier: GPL-3.0-or-later
// The post sheet over a 10,000-item vault, offscreen at 640x720: a keystroke in the search (the
// candidates filtered again from their search texts, made once per list) and the sheet from its
// construction to its first painted frame.
#include "bench/widget_bench.h"
#include "core/platform/connectivity_providers.h"
#include "core/state/provider_container.h"
#include "features/community/carry_feed_providers.h"
#include "features/community/carry_post_controller.h"
#include "features/community/ui/carry_post_sheet.h"
#include "features/daily_carry/daily_carry_providers.h"
#include "features/profile/profile_providers.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_screen_test_overrides.h"
#include "testing/manual_clock.h"

#include <QCoreApplication>
#include <QImage>

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace dadav;

// Times the carry post sheet over a generated vault: the search through its controller alone, and
// the whole sheet up to its first paint. `SheetWindow` overrides the providers the sheet depends
// on with ready answers and waits for them once, so the benchmarks measure the sheet's own work
// rather than the reads. The search benchmark keeps one controller and changes its query; the
// paint benchmark makes a new sheet per pass and takes it down with the timer stopped.
constexpr int kItems = 10'000;

std::vector<Knife> vault() {
    static const char* const brands[] = {"Spyderco", "Benchmade",    "Chris Reeve",
                                         "Olight",   "Tactile Turn", "Kizer"};
    static const char* const categories[] = {"knife", "knife", "flashlight", "pen", "multitool"};
    std::vector<Knife> items;
    items.reserve(kItems);
    for (int i = 0; i < kItems; ++i) {
        Knife knife;
        knife.id = QStringLiteral("item-%1").arg(i);
        knife.brand = QString::fromUtf8(brands[i % 6]);
        knife.model = QStringLiteral("Model %1").arg(i);
        knife.category = QString::fromUtf8(categories[i % 5]);
        // Archived and sold items overlap: 200 are archived, 143 are sold and 29 are both, as at
        // index 350, so 314 carry at least one of the marks.
        knife.isArchived = i % 50 == 0;
        if (i % 70 == 0)
            knife.soldAt = QStringLiteral("2025-01-01T00:00:00Z");
        items.push_back(std::move(knife));
    }
    return items;
}

// Overrides capture `this` and the clock's address, so both members precede the container and the
// window must not be moved once built.
struct SheetWindow {
    test::ManualClock clock;
    std::vector<Knife> items = vault();
    ProviderContainer container{{
        test::overrideSignedInMember([](Ref&) { return std::optional<QString>(QStringLiteral("me")); }),
        overrideWith(vaultListProvider, [this](Ref&) -> QCoro::Task<std::vector<Knife>> { co_return items; }),
        overrideWith(todaysCarryProvider,
                     [](Ref&) -> QCoro::Task<std::optional<DailyCarry>> { co_return std::nullopt; }),
        overrideWith(meProvider,
                     [](Ref&) -> QCoro::Task<std::optional<Me>> {
                         co_return Me::fromJson(Json{{"id", "me"}, {"is_public", true}, {"handle", "ann"}});
                     }),
        overrideWithValue(isOnlineProvider, true),
        overrideWithValue(carryPostNowProvider, static_cast<Clock*>(&clock)),
    }};

    SheetWindow() {
        // Every read settled once, so that each measured sheet finds them at hand.
        CarryPostController warm(container);
        // The reads finish through the event loop, so it has to be run by hand until the
        // controller reports ready.
        while (!warm.ready())
            QCoreApplication::processEvents();
    }
};

void BM_CarryPostSearchKeystroke10000(benchmark::State& state) {
    SheetWindow window;
    CarryPostController sheet(window.container);
    while (!sheet.ready())
        QCoreApplication::processEvents();
    const QString typed = QStringLiteral("spyderco model 12");
    // The length goes from 1 to 17, then 0, and round again, so 18 passes make a full cycle and
    // the figure averages short, long and empty queries.
    int length = 0;
    for (auto _ : state) {
        // One key more, or the field emptied once the whole text is in.
        length = length == typed.size() ? 0 : length + 1;
        sheet.setQuery(typed.left(length));
        benchmark::DoNotOptimize(sheet.shown().size());
    }
    // Reports the size of the list being searched next to the time, since that may differ from the
    // number of items in the vault.
    state.counters["candidates"] = double(sheet.candidates().size());
}
BENCHMARK(BM_CarryPostSearchKeystroke10000)->Unit(benchmark::kMillisecond);

void BM_CarryPostListFirstPaint10000(benchmark::State& state) {
    SheetWindow window;
    // The same size as the sheet below, so the frame holds all of it.
    QImage frame(640, 720, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto sheet = std::make_unique<CarryPostSheet>(window.container, nullptr);
        sheet->resize(640, 720);
        // This wait lies inside the timing: becoming ready is part of opening the sheet.
        while (!sheet->controller().ready())
            QCoreApplication::processEvents();
        bench::paintFrame(frame, *sheet);
        state.PauseTiming();
        sheet.reset();
        // Carries out pending `deleteLater` calls while the timer is stopped, so one sheet's
        // teardown does not fall into the next one's time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CarryPostListFirstPaint10000)->Unit(benchmark::kMillisecond);

} // namespace
