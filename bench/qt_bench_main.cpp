// SPDX-License-Identifier: GPL-3.0-or-later
// The main of benchmarks whose code needs a Qt application object (timers, deferred deletes,
// queued calls): the rest use the library's own main.
#include <QCoreApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
