// SPDX-License-Identifier: GPL-3.0-or-later
// The collection table's widget over 100,000 items, offscreen: from handing the items over to the
// first page ready to paint, one frame of a 100-row page scrolled and one turned to the next page, and the
// memory the table adds beside the list's own.
#include "bench/vault/collection_table_rows.h"
#include "features/collection_screen/table/ui/collection_table.h"
#include "features/collection_screen/table/ui/collection_table_model.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>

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

// The grid is as tall as its page and the vault page scrolls it, so the table sits in a 1280x800
// scroll view as it does there, and a frame paints the 1280x800 window of the grid's viewport that
// shows: scrolled by three rows, or the first window after turning to the next page (the window's
// own repaint of what shows included). The whole page's paint is measured beside it.
enum class Frame { Scroll, PageTurn, WholePage };

void pageFrame(benchmark::State& state, Frame kind) {
    const auto& rows = rows100k();
    SilentClipboard clipboard;
    auto table = handOver(rows, clipboard);
    QScrollArea page;
    page.resize(1280, 800);
    page.setWidgetResizable(true);
    page.setWidget(table.get());
    page.show();
    table->controller().setRowsPerPage(100);
    QCoreApplication::processEvents();
    QWidget* viewport = table->grid().viewport();
    const int windowHeight =
        kind == Frame::WholePage ? viewport->height() : std::min(800, viewport->height());
    QImage frame(viewport->width(), windowHeight, QImage::Format_ARGB32_Premultiplied);
    const int scrollRange = viewport->height() - windowHeight;
    int first = 0;
    int top = 0;
    for (auto _ : state) {
        if (kind == Frame::PageTurn) {
            first = (first + 100) % static_cast<int>(rows.size());
            table->controller().setPage(first);
            QCoreApplication::processEvents();
        } else if (kind == Frame::Scroll && scrollRange > 0) {
            top = (top + 3 * table->rowHeight()) % (scrollRange + 1);
        }
        frame.fill(Qt::white);
        QPainter painter(&frame);
        viewport->render(&painter, QPoint(0, 0), QRegion(0, top, viewport->width(), windowHeight));
        painter.end();
        benchmark::DoNotOptimize(frame.bits());
    }
    state.counters["rows_per_page"] = table->model().rowCount();
    state.counters["frame_h"] = windowHeight;
    (void)page.takeWidget();
}

void BM_CollectionTableScrollFrame100(benchmark::State& state) {
    pageFrame(state, Frame::Scroll);
}
BENCHMARK(BM_CollectionTableScrollFrame100)->Unit(benchmark::kMillisecond);

void BM_CollectionTablePageTurnFrame100(benchmark::State& state) {
    pageFrame(state, Frame::PageTurn);
}
BENCHMARK(BM_CollectionTablePageTurnFrame100)->Unit(benchmark::kMillisecond);

void BM_CollectionTableWholePage100(benchmark::State& state) {
    pageFrame(state, Frame::WholePage);
}
BENCHMARK(BM_CollectionTableWholePage100)->Unit(benchmark::kMillisecond);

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
