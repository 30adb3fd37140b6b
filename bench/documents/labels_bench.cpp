// SPDX-License-Identifier: GPL-3.0-or-later
// Run a Release build: dadav_bench_labels. A labels PDF of 1,000 labels on Avery 5160 with three
// detail fields, built off the UI thread and awaited on the event loop while a 5 ms timer measures
// the longest gap between its ticks (the worst stall of the loop during the build).
#include "features/inventory_labels/inventory_labels_pdf.h"
#include "testing/run_task.h"

#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

std::vector<InventoryLabelItem> labelItems(int count) {
    std::vector<InventoryLabelItem> items;
    for (int i = 0; i < count; ++i) {
        InventoryLabelItem l;
        l.id = u"%1-0000-4000-8000-000000000000"_s.arg(i, 8, 16, QChar(u'0'));
        l.inventoryNumber = 1000 + i;
        l.brand = u"Brand %1"_s.arg(i % 37);
        l.model = u"Model with a longer name %1"_s.arg(i);
        l.qrUrl = u"https://dadav.app/i/k7m%1"_s.arg(i % 1000, 3, 10, QChar(u'0'));
        l.msrp = 120 + i % 300;
        l.serialNumber = u"SN-%1"_s.arg(i);
        l.purchasePrice = 75.5 + i % 100;
        items.push_back(std::move(l));
    }
    return items;
}

void BM_LabelsPdf1000OnAvery5160(benchmark::State& state) {
    const std::vector<InventoryLabelItem> items = labelItems(1000);
    const std::vector<InventoryLabelDetailField> fields{
        InventoryLabelDetailField::price, InventoryLabelDetailField::serial, InventoryLabelDetailField::cost};
    // The fonts load once per process; the first build pays for it, outside the measure.
    (void)test::runTask(buildInventoryLabelsPdf(fields, InventoryLabelFormat::avery5160, labelItems(1),
                                                InventoryRollPrinter::standard));
    QByteArray pdf;
    qint64 worst = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer probe;
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, [&] { worst = std::max(worst, sinceTick.restart()); });
        probe.start();
        pdf = test::runTask(buildInventoryLabelsPdf(fields, InventoryLabelFormat::avery5160, items,
                                                    InventoryRollPrinter::standard),
                            std::chrono::minutes(2));
        worst = std::max(worst, sinceTick.elapsed());
    }
    state.counters["file_MB"] = pdf.size() / 1e6;
    state.counters["max_stall_ms"] = static_cast<double>(worst);
}
BENCHMARK(BM_LabelsPdf1000OnAvery5160)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace dadav
