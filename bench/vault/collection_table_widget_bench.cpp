// SPDX-License-Identifier: GPL-3.0-or-later
// The collection table's widget over 100,000 items, offscreen: from handing the items over to the
// first page ready to paint, one frame of a 100-row page scrolled and one turned to the next page, and the
// memory the table adds beside the list's own.
#include "bench/vault/collection_table_rows.h"
#include "core/theme/app_theme.h"
#include "features/vault/table/ui/collection_table.h"
#include "features/vault/table/ui/collection_table_model.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

using namespace dadav;

class SilentClipboard final : public TextClipboard {
public:
    QCoro::Task<std::optional<QString>> readText() override { co_return std::nullopt; }
    QCoro::Task<void> writeText(QString) override { co_return; }
};

// Resident memory in bytes, from the second field of /proc/self/statm.
double residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0;
}

std::unique_ptr<CollectionTable> handOver(const std::vector<KnifeRef>& rows, SilentClipboard& clipboard) {
    CollectionTableInputs inputs;
    inputs.items = rows;
    CollectionTableServices services;
    services.clipboard = &clipboard;
    auto table =
        std::make_unique<CollectionTable>(QStringLiteral("member-1"), std::move(inputs), std::move(services));
    table->resize(1280, 800);
    table->show();
    QCoreApplication::processEvents(); // layout and the first page's polish
    return table;
}

const std::vector<KnifeRef>& rows100k() {
    static const std::vector<KnifeRef> rows = bench::generatedRows(100'000);
    return rows;
}

void BM_CollectionTableFirstPage100k(benchmark::State& state) {
    const auto& rows = rows100k();
    SilentClipboard clipboard;
    for (auto _ : state) {
        auto table = handOver(rows, clipboard);
        benchmark::DoNotOptimize(table->model().rowCount());
        state.PauseTiming();
        table.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CollectionTableFirstPage100k)->Unit(benchmark::kMillisecond);

// One frame of a 100-row page: scrolled by three rows, or turned to the next page.
void pageFrame(benchmark::State& state, bool turnPage) {
    const auto& rows = rows100k();
    SilentClipboard clipboard;
    auto table = handOver(rows, clipboard);
    table->controller().setRowsPerPage(100);
    QCoreApplication::processEvents();
    QWidget* viewport = table->grid().viewport();
    QScrollBar* vertical = table->grid().verticalScrollBar();
    QImage frame(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    int first = 0;
    for (auto _ : state) {
        if (turnPage) {
            first = (first + 100) % static_cast<int>(rows.size());
            table->controller().setPage(first);
            QCoreApplication::processEvents();
        } else {
            vertical->setValue((vertical->value() + 3 * table->rowHeight()) % (vertical->maximum() + 1));
        }
        frame.fill(Qt::white);
        QPainter painter(&frame);
        viewport->render(&painter);
        painter.end();
        benchmark::DoNotOptimize(frame.bits());
    }
    state.counters["rows_per_page"] = table->model().rowCount();
}

void BM_CollectionTableScrollFrame100(benchmark::State& state) {
    pageFrame(state, false);
}
BENCHMARK(BM_CollectionTableScrollFrame100)->Unit(benchmark::kMillisecond);

void BM_CollectionTablePageTurnFrame100(benchmark::State& state) {
    pageFrame(state, true);
}
BENCHMARK(BM_CollectionTablePageTurnFrame100)->Unit(benchmark::kMillisecond);

// Resident memory: the list of 100,000 items itself, then what the table adds when handed them.
void BM_CollectionTableMemory100k(benchmark::State& state) {
    SilentClipboard clipboard;
    double listBytes = 0;
    double tableBytes = 0;
    for (auto _ : state) {
        const double start = residentBytes();
        auto rows = bench::generatedRows(100'000);
        const double withList = residentBytes();
        auto table = handOver(rows, clipboard);
        const double withTable = residentBytes();
        benchmark::DoNotOptimize(table->model().rowCount());
        listBytes = withList - start;
        tableBytes = withTable - withList;
        state.PauseTiming();
        table.reset();
        rows.clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["list_MB"] = listBytes / 1e6;
    state.counters["table_MB"] = tableBytes / 1e6;
}
BENCHMARK(BM_CollectionTableMemory100k)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::applyAppTheme(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
