// SPDX-License-Identifier: GPL-3.0-or-later
// The comparison's picker sheet of 500 models offscreen at 1280x800: the sheet opened over the
// window with its list, laid out, to its first painted frame.
#include "bench/widget_bench.h"
#include "features/market/market_records.h"
#include "features/market/ui/market_compare_screen.h"
#include "shared/bottom_sheet.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace dadav;

void BM_ComparePicker500(benchmark::State& state) {
    std::vector<ModelValue> rows;
    for (int i = 0; i < 500; ++i)
        rows.push_back(ModelValue::fromRow(Json{{"brand", "Brand " + std::to_string(i % 40)},
                                                {"model", "Model " + std::to_string(i)},
                                                {"sale_count", 500 - i},
                                                {"median_price", 50 + i}}));
    QWidget window;
    window.resize(1280, 800);
    window.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        BottomSheet* sheet = BottomSheet::open(&window, comparePickerContent(rows));
        QCoreApplication::processEvents();
        QImage frame = bench::windowFrame();
        bench::paintFrame(frame, window);
        sheet->finish(QVariant());
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ComparePicker500)->Unit(benchmark::kMillisecond);

} // namespace
