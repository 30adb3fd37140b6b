// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The covers of the report benchmarks: a 320 x 240 JPEG per item, each with its own colours; and
// the process's CPU clock, which the reports give per build beside the wall clock (on a shared,
// loaded machine the CPU time of every thread, not the wall, is what a build costs).

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <ctime>

namespace dadav::bench {

[[nodiscard]] inline QByteArray reportCover(int seed) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed % 360, 160, 40 + seed % 200));
    for (int y = 0; y < 240; y += 8)
        for (int x = (seed + y) % 16; x < 320; x += 16)
            image.setPixel(x, y, qRgb(seed % 255, (seed * 7) % 255, (seed * 13) % 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// The CPU time of every thread of the process so far, in ms.
[[nodiscard]] inline double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace dadav::bench
