// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/window_geometry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>

namespace dadav::host {

// Integer arithmetic for placing windows at a monitor's dpi. mulDiv scales one number with
// rounding, while computeOuterRect turns a rectangle in 96-dpi units into physical pixels and can
// shrink and move it to fit the work area. Neither keeps state or calls the other.
int mulDiv(int number, int numerator, int denominator) {
    if (denominator == 0)
        return -1;
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    // Adding half the divisor to the magnitude rounds ties away from zero: 5 * 1 / 2 becomes (5 +
    // 1) / 2 = 3, and -5 gives -3.
    const std::int64_t half = std::llabs(denominator) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(denominator);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

std::optional<QRect> computeOuterRect(QPoint origin, QSize size, bool fit,
                                      const platform::MonitorInfo& monitor,
                                      const std::optional<platform::FrameInsets>& insets) {
    const double scale = monitor.dpi / 96.0;
    const int x = static_cast<int>(origin.x() * scale);
    const int y = static_cast<int>(origin.y() * scale);
    const int width = static_cast<int>(size.width() * scale);
    const int height = static_cast<int>(size.height() * scale);
    if (!fit)
        return QRect(x, y, width, height);

    // Checked before the divisions below: a width of 0 would make the aspect unit a zero.
    if (!insets || size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    // 1280 by 720 has a divisor of 80, which gives units of 16 by 9.
    const int g = std::gcd(size.width(), size.height());
    const int a = size.width() / g;
    const int b = size.height() / g;
    const QRect& work = monitor.workArea;
    const int count = std::min({width / a, height / b, (work.width() - insets->width()) / a,
                                (work.height() - insets->height()) / b});
    if (count < 1)
        return std::nullopt;
    const int outerWidth = count * a + insets->width();
    const int outerHeight = count * b + insets->height();
    // Work-area right and bottom as exclusive edges, as the system gives them.
    const int maxX = work.x() + work.width() - outerWidth;
    const int maxY = work.y() + work.height() - outerHeight;
    // The outer size never exceeds the work area here, so maxX is not left of work.x() and both
    // edges hold.
    const int left = x > maxX ? maxX : std::max(x, work.x());
    const int top = y > maxY ? maxY : std::max(y, work.y());
    return QRect(left, top, outerWidth, outerHeight);
}

} // namespace dadav::host
