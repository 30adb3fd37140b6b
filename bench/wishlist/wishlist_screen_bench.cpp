// SPDX-License-Identifier: GPL-3.0-or-later
// The wishlist screen offscreen with Offline access on, its lists seeded from a stored snapshot of
// 2,200 wanted items (2,000 in the first list, 200 in the second): the first painted frame of the
// 2,000-item grid once its rows are read, one frame of grid scrolling with every cover cached, and
// a chip switch to a seeded list until its grid is painted.
#include "bench/widget_bench.h"
#include "core/platform/connectivity_providers.h"
#include "core/state/provider_container.h"
#include "features/collection_screen/ui/knife_grid_view.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "features/wishlist/ui/wishlist_card.h"
#include "features/wishlist/ui/wishlist_screen.h"
#include "features/wishlist/wishlist_providers.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include "wishlist_bench_rows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;
using namespace std::chrono_literals;

constexpr int kBigList = 2'000;
constexpr int kSmallList = 200;
const QString kBig = QStringLiteral("l0");
const QString kSmall = QStringLiteral("l1");

QByteArray bytesOf(const Json& json) {
    return QByteArray::fromStdString(json.dump());
}

// A signed-in window whose wishlists are stored, read once and seeded, as after a start with
// Offline access on.
struct SeededWindow {
    test::ScriptedBackend backend{{.member = test::kScriptedMember}};
    TempDir dir;
    std::unique_ptr<ProviderContainer> container;

    SeededWindow() {
        const QString member = test::kScriptedMember;
        const Json rows = bench::wishlistRows(member, kBigList + kSmallList, 2, kBigList);
        Json big = Json::array();
        Json small = Json::array();
        Json counts = Json::array();
        for (const Json& row : rows) {
            (row["list_id"] == "l0" ? big : small).push_back(row);
            counts.push_back(Json{{"list_id", row["list_id"]}});
        }
        backend.server.on("GET", QStringLiteral("/rest/v1/wishlists"),
                          test::ScriptedResponse::json(200, bytesOf(bench::wishlistListRows(member, 2))));
        backend.server.on("GET", QStringLiteral("/rest/v1/wishlist_items"),
                          [all = bytesOf(rows), big = bytesOf(big), small = bytesOf(small),
                           counts = bytesOf(counts)](const test::RecordedRequest& request) {
                              const QString query = request.decodedQuery();
                              if (query.contains(QStringLiteral("select=list_id")))
                                  return test::ScriptedResponse::json(200, counts);
                              if (query.contains(QStringLiteral("list_id=eq.l0")))
                                  return test::ScriptedResponse::json(200, big);
                              if (query.contains(QStringLiteral("list_id=eq.l1")))
                                  return test::ScriptedResponse::json(200, small);
                              return test::ScriptedResponse::json(200, all);
                          });
        backend.server.on("POST", QStringLiteral("/rest/v1/rpc/list_wishlists_shared_with_me"),
                          test::ScriptedResponse::json(200, "[]"));
        // The web API is never called here: alerts and shares are not touched.
        container = test::offlineWindowContainer(backend, dir)
                        .apiSiteUrl(QStringLiteral("http://127.0.0.1:9"))
                        .with(overrideWithValue(isOnlineProvider, true))
                        .container();
        const auto repository = container->read(wishlistRepositoryProvider);
        (void)test::runTask(repository->lists(), 60s);
        (void)test::runTask(repository->allItems(false, {kBig, kSmall}), 120s);
        test::drainEvents();
    }

    // Waits until `provider` holds its value.
    template <typename P>
    void ready(const P& provider) {
        while (!container->read(provider).hasValue())
            QCoreApplication::processEvents();
    }
};

KnifeGridView& gridOf(WishlistScreen& screen) {
    return *screen.findChild<KnifeGridView*>(QStringLiteral("wishlistGrid"));
}

void waitForRows(WishlistScreen& screen, int rows) {
    while (screen.model().rowCount() != rows)
        QCoreApplication::processEvents();
}

void BM_GridFirstPaint2k(benchmark::State& state) {
    SeededWindow window;
    QImage frame = bench::windowFrame();
    for (auto _ : state) {
        state.PauseTiming();
        // The rows are read before the screen is made.
        auto lists = window.container->listen(wishlistListsProvider, [](const auto&, const auto&) {});
        auto items = window.container->listen(wishlistItemsProvider(kBig), [](const auto&, const auto&) {});
        window.ready(wishlistListsProvider);
        window.ready(wishlistItemsProvider(kBig));
        state.ResumeTiming();
        {
            WishlistScreen screen(*window.container);
            screen.resize(1280, 800);
            screen.show();
            waitForRows(screen, kBigList);
            bench::paintFrame(frame, screen);
            state.PauseTiming();
            screen.hide();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GridFirstPaint2k)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// One scroll step of the grid and the repaint of its viewport, every cover cached.
void BM_GridScrollFrame2k(benchmark::State& state) {
    SeededWindow window;
    WishlistScreen screen(*window.container);
    screen.resize(1280, 800);
    screen.show();
    waitForRows(screen, kBigList);
    auto* thumbnails = screen.findChild<KnifeThumbnails*>();
    QImage cover(thumbnails->box(), QImage::Format_ARGB32_Premultiplied);
    for (int n = 0; n < 24; ++n) {
        cover.fill(QColor::fromHsv(n * 15, 120, 140));
        thumbnails->insert(QString::fromStdString(bench::wishlistCoverUrl(n)), cover);
    }
    KnifeGridView& grid = gridOf(screen);
    QScrollBar* bar = grid.verticalScrollBar();
    QImage frame(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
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
BENCHMARK(BM_GridScrollFrame2k)->Unit(benchmark::kMillisecond);

// From the chip's click to the painted grid of the other list, its rows read from the seeded cache.
void chipSwitch(benchmark::State& state, const QString& to, int toRows, const QString& back, int backRows) {
    SeededWindow window;
    WishlistScreen screen(*window.container);
    screen.resize(1280, 800);
    screen.show();
    waitForRows(screen, kBigList);
    QImage frame = bench::windowFrame();
    const auto chip = [&screen](const QString& id) {
        return screen.findChild<QPushButton*>(QStringLiteral("wishlistChip-") + id);
    };
    if (to == kBig) {
        chip(kSmall)->click();
        waitForRows(screen, kSmallList);
    }
    for (auto _ : state) {
        chip(to)->click();
        waitForRows(screen, toRows);
        bench::paintFrame(frame, screen);
        state.PauseTiming();
        chip(back)->click();
        waitForRows(screen, backRows);
        test::drainEvents();
        state.ResumeTiming();
    }
}

void BM_ChipSwitchTo200(benchmark::State& state) {
    chipSwitch(state, kSmall, kSmallList, kBig, kBigList);
}
BENCHMARK(BM_ChipSwitchTo200)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_ChipSwitchTo2k(benchmark::State& state) {
    chipSwitch(state, kBig, kBigList, kSmall, kSmallList);
}
BENCHMARK(BM_ChipSwitchTo2k)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace
