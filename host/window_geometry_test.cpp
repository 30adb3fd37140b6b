// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/window_geometry.h"

#include <gtest/gtest.h>

namespace dadav::host {
namespace {

using platform::FrameInsets;
using platform::MonitorInfo;

// Checks the window geometry with plain numbers and no window: scaling by dpi, fitting into a work
// area, the cases where no fit exists, and the rounding of mulDiv. The fitting cases share one
// table and one asked size, 1280 by 720, which is 80 units of 16 by 9.
TEST(ComputeOuterRect, ScalesOriginAndSizeForTheMonitorDpi) {
    const auto rect = computeOuterRect({10, 10}, {1280, 720}, false,
                                       MonitorInfo{144, QRect(0, 0, 3840, 2160)}, std::nullopt);
    EXPECT_EQ(rect, QRect(15, 15, 1920, 1080));
}

TEST(ComputeOuterRect, FitsAPresentationIntoTheWorkAreaAtItsAspect) {
    struct Case {
        const char* name;
        QPoint origin;
        MonitorInfo monitor;
        FrameInsets insets;
        std::optional<QRect> expected;
    };
    // The frame adds 16 to the width and 39 to the height, so 80 units on the large screen give
    // 1296 by 759. Beyond the right edge, x moves back to 1920 - 1280 = 640. In the smallest area
    // (30 - 16) / 16 is 0 units, so there is no rectangle.
    const Case cases[] = {
        // min(80, 80, (1366-16)/16 = 84, (728-39)/9 = 76) = 76 units: client 1216 by 684.
        {"small laptop", {40, 40}, {96, QRect(0, 0, 1366, 728)}, {8, 31, 8, 8}, QRect(40, 5, 1232, 723)},
        {"large screen keeps the asked size",
         {40, 40},
         {96, QRect(0, 0, 2560, 1400)},
         {8, 31, 8, 8},
         QRect(40, 40, 1296, 759)},
        {"origin left of the work area",
         {0, 0},
         {96, QRect(100, 50, 1920, 1040)},
         {},
         QRect(100, 50, 1280, 720)},
        {"origin beyond the right edge",
         {1900, 40},
         {96, QRect(0, 0, 1920, 1080)},
         {},
         QRect(640, 40, 1280, 720)},
        {"work area smaller than one unit plus frame",
         {40, 40},
         {96, QRect(0, 0, 30, 40)},
         {8, 31, 8, 8},
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(computeOuterRect(c.origin, {1280, 720}, true, c.monitor, c.insets), c.expected) << c.name;
}

TEST(ComputeOuterRect, AFitWithoutFrameInsetsOrSizeFails) {
    const MonitorInfo monitor{96, QRect(0, 0, 1920, 1080)};
    EXPECT_EQ(computeOuterRect({40, 40}, {1280, 720}, true, monitor, std::nullopt), std::nullopt);
    // A zero width has no aspect to keep and must be refused before anything is divided by it.
    EXPECT_EQ(computeOuterRect({40, 40}, {0, 720}, true, monitor, FrameInsets{}), std::nullopt);
}

TEST(MulDiv, RoundsHalfAwayFromZero) {
    EXPECT_EQ(mulDiv(960, 144, 96), 1440);
    EXPECT_EQ(mulDiv(5, 1, 2), 3);
    EXPECT_EQ(mulDiv(-5, 1, 2), -3);
    EXPECT_EQ(mulDiv(320, 120, 96), 400);
    // A zero denominator answers -1 instead of dividing.
    EXPECT_EQ(mulDiv(1, 1, 0), -1);
}

} // namespace
} // namespace dadav::host
