// SPDX-License-Identifier: GPL-3.0-or-later
// The board's grid offscreen at 1280x800 over a 10,000-entry answer: one scrolling frame with every
// cover cached (24 pictures, decoded at the board's 600 pixels, shared by the listings).
#include "bench/widget_bench.h"
#include "features/collection_screen/ui/knife_grid_view.h"
#include "features/trading/case_board.h"
#include "features/trading/ui/case_board_model.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"

#include "case_board_answer.h"

#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

// Times the repaint after each scroll step, with image loading and decoding kept out. The
// thumbnails are filled by hand under the URLs the listings carry, then the model gets its entries
// and the grid is laid out, all before the loop. kPictures sets both the cached covers and those
// in the answer, so the two stay matched.
constexpr int kPictures = 24;

void BM_BoardGridScrollFrame10000(benchmark::State& state) {
    // The loader returns empty bytes, so pictures come only from the inserts below.
    KnifeThumbnails thumbnails([](QString) -> QCoro::Task<QByteArray> { co_return QByteArray(); },
                               QSize(600, 1));
    CaseBoardModel model(thumbnails);
    KnifeGridView grid;
    grid.setColumnLayout({.columns = [](int width) { return caseBoardColumns(width); },
                          .widthToHeight = kCaseTileWidthToHeight,
                          .sideMargin = 12});
    grid.setModel(&model);
    // The view does not own its delegate. The grid as parent deletes it.
    grid.setItemDelegate(new CaseTileDelegate(&grid));
    grid.resize(1280, 800);
    grid.show();
    QImage photo(600, 450, QImage::Format_ARGB32_Premultiplied);
    for (int n = 0; n < kPictures; ++n) {
        // Hues run from 0 to 345, below the limit of 360.
        photo.fill(QColor::fromHsv(n * 15, 120, 140));
        thumbnails.insert(QString::fromStdString(bench::caseBenchCoverUrl(n)), photo);
    }
    model.setEntries(caseBoardEntries(CaseFeed::fromText(bench::caseBenchBoardAnswer(kPictures)), {},
                                      bench::kCaseBenchOrigin));
    // Lays out now, so the first timed frame does not pay for it and the scroll bar has its range.
    grid.doItemsLayout();
    QCoreApplication::processEvents();
    QScrollBar* bar = grid.verticalScrollBar();
    QImage frame(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int position = 0;
    for (auto _ : state) {
        // One wheel step's frame, down through the board.
        position = (position + 120) % qMax(1, bar->maximum());
        // The position wraps at the end: with a maximum of 1000, 960 is followed by 1080 % 1000 =
        // 80. qMax avoids a division by zero when nothing scrolls.
        bar->setValue(position);
        grid.viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
    state.counters["tiles"] = double(model.rowCount());
}
BENCHMARK(BM_BoardGridScrollFrame10000)->Unit(benchmark::kMillisecond);

} // namespace
