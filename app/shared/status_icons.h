// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace dadav {

// The line icons of failure states (the error panel, a picture that could not be had), drawn on
// the same 24-unit grid as the icons of icons.h.
enum class StatusIcon {
    Error,       // a circle with an exclamation mark
    CloudOff,    // a cloud crossed out: no connection
    BrokenImage, // a picture frame torn across
};

void paintStatusIcon(QPainter& painter, StatusIcon icon, const QRectF& box, const QColor& colour);
// `size` logical pixels square at `pixelRatio`, for labels.
[[nodiscard]] QPixmap statusIconPixmap(StatusIcon icon, const QColor& colour, int size, qreal pixelRatio);

} // namespace dadav
