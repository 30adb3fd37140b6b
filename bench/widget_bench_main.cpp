// SPDX-License-Identifier: GPL-3.0-or-later
// The main of the benchmarks of screens: offscreen, so that they run without a display, and under
// the app's theme, so that what they paint is what the app paints.
#include "core/theme/app_theme.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    dadav::theme::applyAppTheme(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
