// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/knife_label_chip.h"

#include "core/theme/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace dadav {

namespace {

// Draws a label as a tinted pill with a dot and its name, and reports the sizes a layout needs to
// place it. The same four measures serve the size hints and the painting, so a change to one moves
// both together. Between the two hints the name is elided to whatever width remains.
constexpr qreal kPadX = 8;
constexpr qreal kPadY = 4;
constexpr qreal kDot = 6;
constexpr qreal kGap = 5;

} // namespace

KnifeLabelChip::KnifeLabelChip(KnifeLabel label, QWidget* parent)
    : QWidget(parent)
    , m_label(std::move(label)) {
    setFont(theme::uiFont(12));
    setAccessibleName(m_label.name);
    setToolTip(m_label.name);
    // The size hint is the widest the chip gets and it may shrink to minimumSizeHint(); its height
    // is fixed.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QColor KnifeLabelChip::colour() const {
    return QColor::fromRgba(resolveLabelColor(m_label.color).argb);
}

QSize KnifeLabelChip::sizeHint() const {
    const QFontMetricsF metrics(font());
    const qreal width = kPadX + kDot + kGap + metrics.horizontalAdvance(m_label.name) + kPadX;
    // The extra pixel keeps rounding from eliding a name that fits. A name 40.3 wide needs 67.3,
    // so the chip asks for 69 and leaves 42 for the text.
    return {static_cast<int>(std::ceil(width)) + 1,
            static_cast<int>(std::ceil(metrics.height() + 2 * kPadY))};
}

QSize KnifeLabelChip::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    // The narrowest chip still has room for the dot and an ellipsis; the full name stays available
    // in the tooltip.
    const qreal width = kPadX + kDot + kGap + metrics.horizontalAdvance(QStringLiteral("…")) + kPadX;
    return {static_cast<int>(std::ceil(width)), sizeHint().height()};
}

void KnifeLabelChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = colour();
    // The half-pixel inset centres the one-pixel outline on pixels, so it is neither blurred nor
    // cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = box.height() / 2;
    painter.setPen(QPen(theme::withAlpha(base, 0.5), 1));
    painter.setBrush(theme::withAlpha(base, 0.1));
    painter.drawRoundedRect(box, r, r);

    painter.setPen(Qt::NoPen);
    painter.setBrush(base);
    painter.drawEllipse(QRectF(kPadX, (height() - kDot) / 2.0, kDot, kDot));

    const QFontMetricsF metrics(font());
    const qreal textLeft = kPadX + kDot + kGap;
    const QRectF textBox(textLeft, 0, width() - textLeft - kPadX, height());
    painter.setPen(theme::color(theme::Role::Text));
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(m_label.name, Qt::ElideRight, textBox.width()));
}

} // namespace dadav
