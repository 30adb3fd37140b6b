// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/label_swatch.h"

#include "core/theme/theme.h"

#include <QPainter>

namespace dadav {

// Shows one colour as a checkable round button that paints itself entirely, so its disabled,
// checked and focused looks all come from paintEvent().
LabelSwatch::LabelSwatch(const LabelColor& colour, const QString& key, QWidget* parent)
    : QAbstractButton(parent)
    , m_colour(QColor::fromRgba(colour.argb)) {
    setObjectName(key);
    setAccessibleName(QStringLiteral("Colour ") + colour.key.toString());
    setCheckable(true);
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
}

void LabelSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the ring: half of its 2-pixel pen falls outside the 20-pixel
    // circle.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? m_colour : m_colour.darker(160));
    painter.drawEllipse(box);
    if (isChecked() || hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        // Checked wins over focused, so a swatch that is both shows the text-coloured ring.
        painter.setPen(
            QPen(isChecked() ? theme::color(theme::Role::Text) : theme::color(theme::Role::Accent), 2));
        painter.drawEllipse(box);
    }
}

} // namespace dadav
