// SPDX-License-Identifier: GPL-3.0-or-later
// A 3840x2160 PNG screenshot to the 1600-pixel JPEG on a worker thread, as the review sends it, and
// that JPEG as the identify request's data URL; the live watch's JPEG (quality 82) of a 1280x720
// view grabbed as the web view's shot is; and the comparison's two side sums over 10,000 items.
#include "core/media/image_transcoding.h"
#include "features/compare/compare_records.h"
#include "features/vazez/vazez_records.h"

#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace dadav;

// A screen-like picture: bands of colour, text-sized detail and noise, so neither codec has it easy.
QImage screenLike(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(12, 14, 18));
    QPainter painter(&image);
    for (int y = 0; y < height; y += 24)
        painter.fillRect(0, y, width, 12, QColor(30 + y % 90, 40 + y % 60, 60 + y % 120));
    painter.setPen(QColor(220, 220, 230));
    for (int y = 20; y < height; y += 36)
        for (int x = 10; x < width; x += 260)
            painter.drawText(x, y, QStringLiteral("Spyderco Para 3 · $%1").arg((x * 7 + y) % 900));
    painter.end();
    quint32 seed = 12345;
    for (int y = 0; y < height; y += 3) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; x += 5) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = qRgb(int(seed >> 24), int(seed >> 16) & 0xFF, int(seed >> 8) & 0xFF);
        }
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

const QByteArray& screenshotPng() {
    static const QByteArray png = encoded(screenLike(3840, 2160), "PNG");
    return png;
}

void BM_ScreenshotToSentJpeg(benchmark::State& state) {
    const QByteArray& png = screenshotPng();
    for (auto _ : state) {
        std::optional<QByteArray> jpeg =
            QtConcurrent::run([&png] { return transcodeToJpegNow(png); }).result();
        if (!jpeg)
            state.SkipWithError("the screenshot did not transcode");
        benchmark::DoNotOptimize(jpeg);
    }
    state.counters["png_bytes"] = double(png.size());
}
BENCHMARK(BM_ScreenshotToSentJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SentJpegToDataUrl(benchmark::State& state) {
    const std::optional<QByteArray> jpeg = transcodeToJpegNow(screenshotPng());
    for (auto _ : state) {
        QString url = vazezFrameDataUrl(*jpeg);
        benchmark::DoNotOptimize(url);
    }
    state.counters["jpeg_bytes"] = double(jpeg ? jpeg->size() : 0);
}
BENCHMARK(BM_SentJpegToDataUrl)->Unit(benchmark::kMillisecond);

// The web view's shot: the view grabbed, then encoded at quality 82.
void BM_LiveWatchFrameJpeg(benchmark::State& state) {
    QLabel view;
    view.setPixmap(QPixmap::fromImage(screenLike(1280, 720)));
    view.resize(1280, 720);
    view.show();
    for (auto _ : state) {
        QByteArray jpeg = encoded(view.grab().toImage(), "JPEG", 82);
        benchmark::DoNotOptimize(jpeg);
    }
}
BENCHMARK(BM_LiveWatchFrameJpeg)->Unit(benchmark::kMillisecond);

void BM_ComparisonSideSums(benchmark::State& state) {
    const QString viewer = QStringLiteral("11111111-1111-4111-8111-111111111111");
    const QString partner = QStringLiteral("22222222-2222-4222-8222-222222222222");
    std::vector<SharedKnife> items;
    items.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        Json row{{"id", "k" + std::to_string(i)},
                 {"user_id", (i % 2 ? viewer : partner).toStdString()},
                 {"brand", "Spyderco"},
                 {"model", "Para 3"}};
        row["current_value"] = i % 7 == 0 ? Json(nullptr) : Json(40.5 + i % 900);
        items.emplace_back(std::move(row));
    }
    for (auto _ : state) {
        ComparisonSides sides = comparisonSides(items, viewer, partner);
        benchmark::DoNotOptimize(sides);
    }
}
BENCHMARK(BM_ComparisonSideSums)->Unit(benchmark::kMillisecond);

} // namespace
