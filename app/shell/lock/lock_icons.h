// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace dadav {

// The app lock's two line icons, on the 24-unit grid of the shared icons.
enum class LockIcon {
    LockOutline, // a closed padlock
    Fingerprint,
};

void paintLockIcon(QPainter& painter, LockIcon icon, const QRectF& box, const QColor& colour);
// `size` logical pixels square at `pixelRatio`.
[[nodiscard]] QPixmap lockIconPixmap(LockIcon icon, const QColor& colour, int size, qreal pixelRatio);

} // namespace dadav
