// SPDX-License-Identifier: GPL-3.0-or-later
// The Rizaz Aviv offscreen at 1280x800 over 100 carries of 10 pieces each, every cover cached: the
// screen from its construction to its first painted frame, and one scrolling frame.
#include "bench/widget_bench.h"
#include "core/state/provider_container.h"
#include "features/community/carry_feed_providers.h"
#include "features/community/ui/carry_feed_screen.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "testing/manual_clock.h"

#include <QCoreApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace dadav;

// Times the carry feed screen over generated entries, with its covers put in the cache by hand so
// that no picture has to be fetched. `FeedWindow` supplies the container with a manual clock and a
// feed that has already settled before any screen is built. One benchmark builds and takes down a
// screen per pass, pausing the timer around the parts that are not measured; the other keeps one
// painted screen and moves its scroll bar. `coverUrl` ties the two sides together, since entries
// and cache must use the same addresses.
constexpr int kCarries = 100;
constexpr int kPieces = 10;
constexpr int kPictures = 24;

QString coverUrl(int n) {
    return QStringLiteral("https://proj.example.co/storage/v1/object/public/knife-images/c%1.jpg").arg(n);
}

std::vector<CarryFeedEntry> feed() {
    std::vector<CarryFeedEntry> entries;
    for (int c = 0; c < kCarries; ++c) {
        CarryFeedEntry entry{.likeCount = c,
                             .commentCount = c % 7,
                             .userId = QStringLiteral("owner-%1").arg(c),
                             .handle = QStringLiteral("collector_%1").arg(c),
                             .displayName = QStringLiteral("Collector %1").arg(c),
                             .carryDate = QStringLiteral("2026-01-01"),
                             .caption = c % 3 == 0 ? std::optional<QString>()
                                                   : QStringLiteral("Today's pocket dump")};
        // Ten consecutive numbers modulo 24 give ten different covers within a carry: carry 20
        // uses 20 to 23 and then 0 to 5.
        for (int p = 0; p < kPieces; ++p)
            entry.items.push_back(CarryFeedItem{.id = QStringLiteral("k-%1-%2").arg(c).arg(p),
                                                .brand = QStringLiteral("Spyderco"),
                                                .model = QStringLiteral("Para %1").arg(p),
                                                .category = QStringLiteral("knife"),
                                                .coverImageUrl = coverUrl((c + p) % kPictures)});
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The clock and the entries stand before the container because its overrides point at them; they
// are built first and destroyed last. The capture of `this` also means a window must stay where it
// was built.
struct FeedWindow {
    test::ManualClock clock;
    std::vector<CarryFeedEntry> entries = feed();
    ProviderContainer container{{
        overrideWithValue(carryPostNowProvider, static_cast<Clock*>(&clock)),
        overrideWith(carryFeedProvider,
                     [this](Ref&) -> QCoro::Task<std::vector<CarryFeedEntry>> { co_return entries; }),
    }};
    FeedWindow() {
        (void)container.read(carryFeedProvider);
        // Ends only when the feed has a value, which the override above supplies without failing.
        while (!container.read(carryFeedProvider).hasValue())
            QCoreApplication::processEvents();
    }
};

void cacheCovers(CarryFeedScreen& screen) {
    QImage photo(300, 225, QImage::Format_ARGB32_Premultiplied);
    for (int n = 0; n < kPictures; ++n) {
        // Hues step by 15, so 24 pictures run from 0 to 345 and stay within the valid range below
        // 360. Raising `kPictures` needs a smaller step.
        photo.fill(QColor::fromHsv(n * 15, 120, 140));
        screen.covers().insert(coverUrl(n), photo);
    }
}

void BM_CarryFeedFirstPaint100x10(benchmark::State& state) {
    FeedWindow window;
    QImage frame = bench::windowFrame();
    for (auto _ : state) {
        auto screen = std::make_unique<CarryFeedScreen>(window.container);
        state.PauseTiming();
        // The cache is reached through the screen, so it is filled again for each new one, outside
        // the timing.
        cacheCovers(*screen);
        state.ResumeTiming();
        screen->resize(1280, 800);
        bench::paintFrame(frame, *screen);
        // Taking the screen down is not part of showing it.
        state.PauseTiming();
        screen.reset();
        // Objects released with `deleteLater` are destroyed here while the timer is stopped,
        // instead of piling up or being deleted inside a later measured pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CarryFeedFirstPaint100x10)->Unit(benchmark::kMillisecond);

void BM_CarryFeedScrollFrame100x10(benchmark::State& state) {
    FeedWindow window;
    CarryFeedScreen screen(window.container);
    cacheCovers(screen);
    screen.resize(1280, 800);
    screen.show();
    QCoreApplication::processEvents();
    QImage frame = bench::windowFrame();
    // The first paint's one-off work is done before the loop, leaving ordinary frames to be
    // measured.
    bench::paintFrame(frame, screen);
    QScrollBar* bar = screen.list().verticalScrollBar();
    // Advances by 120 and wraps with the remainder: at a maximum of 1000, 960 is followed by 80.
    // The `qMax` keeps the divisor above zero when there is nothing to scroll.
    int position = 0;
    for (auto _ : state) {
        // One wheel step's frame, down through the feed.
        position = (position + 120) % qMax(1, bar->maximum());
        bar->setValue(position);
        screen.list().viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
    // This is the scroll range, that is, the content's height less the visible part.
    state.counters["height"] = double(bar->maximum());
}
BENCHMARK(BM_CarryFeedScrollFrame100x10)->Unit(benchmark::kMillisecond);

} // namespace
