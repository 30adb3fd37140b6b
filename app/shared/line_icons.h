// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace dadav {

// The few line icons the shared panels draw, painted as vectors so they stay sharp at any pixel
// ratio and take the theme's colours.
enum class LineIcon {
    Error,       // a circle with an exclamation mark
    CloudOff,    // a cloud crossed out
    Refresh,     // a circular arrow
    Close,       // a cross
    BrokenImage, // a picture frame with a tear
};

// `icon` in `colour`, `size` device-independent pixels square, at `pixelRatio`.
[[nodiscard]] QPixmap lineIconPixmap(LineIcon icon, const QColor& colour, int size, qreal pixelRatio = 1.0);
// The same as an icon for buttons (normal and disabled colours).
[[nodiscard]] QIcon lineIcon(LineIcon icon, const QColor& colour, const QColor& disabled, int size);

} // namespace dadav
