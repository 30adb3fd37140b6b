// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/barcode/barcode_test_images.h"
#include "desktop/barcode/desktop_barcode.h"

#include <QSize>

#include <algorithm>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

// Sensor grain of a few levels on every channel, so the JPEG is as large and as slow to decode as a
// camera's (a smooth picture compresses to a tenth of that). Deterministic.
QImage grainy(QImage photo) {
    quint32 seed = 12345;
    for (int y = 0; y < photo.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int d = int(seed >> 28) - 8;
            const auto channel = [d](int v) { return std::clamp(v + d, 0, 255); };
            row[x] = qRgb(channel(qRed(row[x])), channel(qGreen(row[x])), channel(qBlue(row[x])));
        }
    }
    return photo;
}

// A hand-held photo as the camera panel hands it over: 4,000 by 3,000 JPEG with grain, an EAN-13
// label of about a quarter of its width; it is read at 1,280 by 960.
void BM_DecodeDesktopBarcode4000x3000Ean13(benchmark::State& state) {
    const QImage label = test::writtenCode(ZXing::BarcodeFormat::EAN13, L"4006381333931", {760, 300});
    const QByteArray photo =
        test::encoded(grainy(test::photoWith(label, {4000, 3000}, {1700, 1300})), "jpeg");
    for (auto _ : state) {
        const std::optional<DesktopBarcode> barcode = decodeDesktopBarcodeBytes(photo);
        if (!barcode || barcode->text != QStringLiteral("4006381333931"))
            state.SkipWithError("the code was not read");
        benchmark::DoNotOptimize(barcode);
    }
    state.counters["photo_bytes"] = double(photo.size());
}
BENCHMARK(BM_DecodeDesktopBarcode4000x3000Ean13)->Unit(benchmark::kMillisecond);

// The same photo with nothing to find: both orientations and both inversions are searched.
void BM_DecodeDesktopBarcode4000x3000NoCode(benchmark::State& state) {
    const QByteArray photo = test::encoded(grainy(test::photoWith(QImage(), {4000, 3000}, {})), "jpeg");
    for (auto _ : state) {
        const std::optional<DesktopBarcode> barcode = decodeDesktopBarcodeBytes(photo);
        if (barcode)
            state.SkipWithError("found a code in a photo without one");
        benchmark::DoNotOptimize(barcode);
    }
}
BENCHMARK(BM_DecodeDesktopBarcode4000x3000NoCode)->Unit(benchmark::kMillisecond);

} // namespace
