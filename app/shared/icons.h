// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace dadav {

// The line icons of the app's screens and shared widgets, painted on one 24-unit grid so that they
// take any colour and size without image files.
enum class Icon {
    ChevronRight,
    OpenInNew,
    Close,
    ArrowBack,
    Refresh,
    Check,
    Error,         // a circle with an exclamation mark
    CloudOff,      // a cloud crossed out: no connection
    BrokenImage,   // a picture frame torn across
    Mail,          // an envelope
    Message,       // a speech bubble: a text message
    DesktopWindow, // a monitor showing a window
    Login,         // an arrow entering a door
    SystemUpdate,  // a downward arrow into a tray
    Clock,         // a clock face: something waits
};

void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& colour);
// The icon as a QIcon of `size` logical pixels (sharp at the device pixel ratio), for buttons.
[[nodiscard]] QIcon makeIcon(Icon icon, const QColor& colour, int size);
// `size` logical pixels square at `pixelRatio`, for labels and line-edit actions.
[[nodiscard]] QPixmap iconPixmap(Icon icon, const QColor& colour, int size, qreal pixelRatio);

} // namespace dadav
