// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/barcode/barcode_test_images.h"
#include "desktop/barcode/desktop_barcode.h"

#include <QSize>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

// A hand-held photo as the camera panel hands it over: 4,000 by 3,000 JPEG, an EAN-13 label of
// about a fifth of its width; it is read at 1,280 by 960.
void BM_DecodeDesktopBarcode4000x3000Ean13(benchmark::State& state) {
    const QImage label = test::writtenCode(ZXing::BarcodeFormat::EAN13, L"4006381333931", {760, 300});
    const QByteArray photo = test::encoded(test::photoWith(label, {4000, 3000}, {1700, 1300}), "jpeg");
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
    const QByteArray photo = test::encoded(test::photoWith(QImage(), {4000, 3000}, {}), "jpeg");
    for (auto _ : state) {
        const std::optional<DesktopBarcode> barcode = decodeDesktopBarcodeBytes(photo);
        if (barcode)
            state.SkipWithError("found a code in a photo without one");
        benchmark::DoNotOptimize(barcode);
    }
}
BENCHMARK(BM_DecodeDesktopBarcode4000x3000NoCode)->Unit(benchmark::kMillisecond);

} // namespace
