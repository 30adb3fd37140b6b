// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace dadav {

// The few line icons the shared widgets draw, painted so that they take any colour and size
// without image files.
enum class Icon { ChevronRight, OpenInNew, Close, ArrowBack, Refresh, Check };

void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& colour);
// The icon as a QIcon of `size` logical pixels (sharp at the device pixel ratio), for buttons.
[[nodiscard]] QIcon makeIcon(Icon icon, const QColor& colour, int size);

} // namespace dadav
