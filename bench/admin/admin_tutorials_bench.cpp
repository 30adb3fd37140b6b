// SPDX-License-Identifier: GPL-3.0-or-later
// The tutorial library's and the image review's costs: a catalogue of 2,000 videos validated, and
// filtered as one keystroke does; the tutorials screen to its first painted frame with thumbnails
// at hand; the image review with 500 approved tiles to its first frame, and scrolled a page at a
// time while the tiles' thumbnails arrive.
#include "features/admin/admin_providers.h"
#include "features/admin/admin_test_harness.h"
#include "features/admin/ui/admin_images_screen.h"
#include "features/profile/profile_providers.h"
#include "features/tutorials/tutorial_providers.h"
#include "features/tutorials/ui/tutorials_screen.h"

#include "bench/widget_bench.h"
#include "core/state/provider_container.h"

#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace dadav {
namespace {

// Times the tutorial catalogue's parsing and filtering, and two screens painted offscreen from
// canned answers. Generated JSON goes either straight to `TutorialCatalog` or through provider
// overrides in a `ProviderContainer`, which the screens read as they would real data. Picture
// requests are answered with one PNG held in memory, so no network takes part. The first-frame
// benchmarks build a new screen in each pass, whereas the scroll benchmark keeps one. Captured
// data is declared before the containers and screens that refer to it, so it outlives them.
Json catalogueFile(int videos) {
    Json list = Json::array();
    for (int i = 0; i < videos; ++i) {
        char id[16];
        // Pads the number to eight digits: 42 gives "vid00000042", 11 characters and the
        // terminator, which fits the 16 bytes. Even a ten-digit number would fit.
        std::snprintf(id, sizeof id, "vid%08d", i);
        list.push_back(Json{{"id", std::string("t") + id},
                            {"videoId", id},
                            {"title", "How to sort a sub-vault " + std::to_string(i)},
                            {"description", "Labels, wheels and pockets: step " + std::to_string(i % 37)},
                            {"platform", i % 3 ? "web" : "iphone"},
                            {"category", "topic" + std::to_string(i % 12)}});
    }
    Json categories = Json::array();
    // These twelve ids must cover the `i % 12` used for the videos above, so that each video names
    // a listed category.
    for (int i = 0; i < 12; ++i)
        categories.push_back(
            Json{{"id", "topic" + std::to_string(i)}, {"label", "Topic " + std::to_string(i)}});
    return Json{
        {"version", 1}, {"artwork", "/tutorials/header.png"}, {"categories", categories}, {"videos", list}};
}

void BM_TutorialCatalog2000Validate(benchmark::State& state) {
    const Json file = catalogueFile(2000);
    // The JSON is built once outside the loop; each pass parses it afresh into a new catalogue.
    for (auto _ : state)
        benchmark::DoNotOptimize(TutorialCatalog::fromJson(file).videos().size());
}
BENCHMARK(BM_TutorialCatalog2000Validate)->Unit(benchmark::kMillisecond);

void BM_TutorialCatalog2000FilterKeystroke(benchmark::State& state) {
    // Parsed ahead of the loop, so a pass costs one filter call over the ready catalogue.
    const TutorialCatalog catalog = TutorialCatalog::fromJson(catalogueFile(2000));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            catalog.filter(QStringLiteral("phone sub-vault 1"), QStringLiteral("all"), QStringLiteral("all"))
                .size());
}
BENCHMARK(BM_TutorialCatalog2000FilterKeystroke)->Unit(benchmark::kMicrosecond);

// Returns encoded PNG bytes rather than an image, because the screens' image loaders deliver
// bytes. The buffer writes straight into `bytes` and has to be open before the image is saved.
QByteArray pictureBytes() {
    QImage image(480, 270, QImage::Format_RGB32);
    image.fill(QColor(0x22, 0x44, 0x66));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void BM_TutorialsScreenFirstFrame(benchmark::State& state) {
    const TutorialCatalog catalog = TutorialCatalog::fromJson(catalogueFile(40));
    const QByteArray picture = pictureBytes();
    // The override captures `catalog` by reference, so the catalogue has to stay alive as long as
    // the container can run it.
    ProviderContainer container({overrideWith(
        tutorialCatalogProvider, [&catalog](Ref&) -> QCoro::Task<TutorialCatalog> { co_return catalog; })});
    // The catalogue is held, so each screen finds it at once.
    auto keep = container.listen(tutorialCatalogProvider, [](const auto&, const auto&) {});
    // Lets the read started by the listener settle before timing begins.
    QCoreApplication::processEvents();
    QImage frame = bench::windowFrame();
    for (auto _ : state) {
        // Made anew in each pass because the screen takes the services by move.
        TutorialsScreen::Services services;
        services.images = [&picture](QString) -> QCoro::Task<QByteArray> { co_return picture; };
        TutorialsScreen screen(container, std::move(services));
        screen.resize(1280, 800);
        screen.show();
        // Runs the events posted by showing the screen before the frame is painted. The screen is
        // a local of the loop body, so its destruction counts in the measured time too.
        QCoreApplication::processEvents();
        bench::paintFrame(frame, screen);
    }
}
BENCHMARK(BM_TutorialsScreenFirstFrame)->Unit(benchmark::kMillisecond);

// Fills only the approved list; pending stays empty. Tiles 0, 7, 14 and so on are marked primary.
Json imageReport(int approved) {
    Json rows = Json::array();
    for (int i = 0; i < approved; ++i)
        rows.push_back(Json{{"id", "a" + std::to_string(i)},
                            {"brand", "Maker " + std::to_string(i % 40)},
                            {"model", "Model " + std::to_string(i)},
                            {"image_url", "https://img.test/" + std::to_string(i) + ".png"},
                            {"is_primary", i % 7 == 0}});
    return Json{{"pending", Json::array()}, {"approved", rows}, {"rejected", 12}};
}

// Signs in an admin profile and answers the image read from `report`. The report is captured by
// value because callers pass a temporary, which is gone before the provider runs.
std::unique_ptr<ProviderContainer> staffContainer(const Json& report) {
    return std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWith(meProvider,
                     [](Ref&) -> QCoro::Task<std::optional<Me>> {
                         co_return test::profileOfRole(QStringLiteral("admin"));
                     }),
        overrideWith(adminImagesProvider, [report](Ref&) -> QCoro::Task<AdminImagesResult> {
            co_return AdminImagesResult(report);
        })});
}

void BM_ImageReview500FirstFrame(benchmark::State& state) {
    const auto container = staffContainer(imageReport(500));
    const QByteArray picture = pictureBytes();
    QImage frame = bench::windowFrame();
    for (auto _ : state) {
        AdminImagesScreen screen(*container,
                                 [&picture](QString) -> QCoro::Task<QByteArray> { co_return picture; });
        screen.resize(1280, 800);
        screen.show();
        QCoreApplication::processEvents();
        bench::paintFrame(frame, screen);
    }
}
BENCHMARK(BM_ImageReview500FirstFrame)->Unit(benchmark::kMillisecond);

void BM_ImageReview500ScrollFrame(benchmark::State& state) {
    const auto container = staffContainer(imageReport(500));
    const QByteArray picture = pictureBytes();
    AdminImagesScreen screen(*container,
                             [&picture](QString) -> QCoro::Task<QByteArray> { co_return picture; });
    screen.resize(1280, 800);
    screen.show();
    QCoreApplication::processEvents();
    // Found by object name, so this string must stay equal to the name the screen gives its scroll
    // area; `findChild` returns null when nothing matches, and the next line uses the pointer.
    auto* scroll = screen.findChild<QScrollArea*>(QStringLiteral("adminImagesScroll"));
    QScrollBar* bar = scroll->verticalScrollBar();
    QImage frame = bench::windowFrame();
    for (auto _ : state) {
        // A page down, or back to the top when the next full page would pass the maximum, so the
        // loop can run for any number of passes.
        bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        // The thumbnails asked for by the newly shown tiles arrive and repaint them.
        QCoreApplication::processEvents();
        bench::paintFrame(frame, screen);
    }
}
BENCHMARK(BM_ImageReview500ScrollFrame)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace dadav
