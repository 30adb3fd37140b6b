// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/widget_bench.h"

#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace dadav::bench {

// Gives the benchmarks an image to paint on and renders a widget into it, ending the painter
// before the pixels reach DoNotOptimize.
QImage windowFrame() {
    return QImage(1280, 800, QImage::Format_ARGB32_Premultiplied);
}

void paintFrame(QImage& frame, QWidget& widget) {
    QPainter painter(&frame);
    widget.render(&painter);
    painter.end();
    benchmark::DoNotOptimize(frame.bits());
}

} // namespace dadav::bench
