// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Support of the benchmarks of screens: they link dadav_bench_widgets, whose main runs them offscreen
// under a QApplication with the app's theme, and paint their frames through here.

#include <QImage>

class QWidget;

namespace dadav::bench {

// A frame of the benches' window, 1280x800.
[[nodiscard]] QImage windowFrame();
// Paints the whole of `widget` into `frame`, as a frame on screen is painted, and keeps the
// compiler from dropping the work.
void paintFrame(QImage& frame, QWidget& widget);

} // namespace dadav::bench
