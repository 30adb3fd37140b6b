// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/ui/label_filter_chip.h"

#include "core/theme/theme.h"

#include <QFontMetricsF>
#include <QPainter>

namespace dadav {

namespace {

// Sizes and paints a push button shaped as a pill for one label. The constructor stores the label
// and takes the names and text from it. sizeHint and paintEvent then walk the same row from left
// to right with the same font and constants, so a changed width or gap has to be kept in step in
// both.
constexpr qreal kDot = 8;
constexpr qreal kPadding = 10;
constexpr qreal kGap = 6;
const QString kCloseMark = QStringLiteral("\u2715");

QFont chipFont() {
    return theme::uiFont(12, QFont::DemiBold);
}

} // namespace

LabelFilterChip::LabelFilterChip(KnifeLabel label, QWidget* parent)
    : QPushButton(parent)
    , m_label(std::move(label)) {
    // Reads m_label because the label parameter was already moved from in the initialiser list.
    setObjectName(QStringLiteral("vaultLabelChip-") + m_label.id);
    setAccessibleName(QStringLiteral("Remove label ") + m_label.name);
    setText(m_label.name);
    setCursor(Qt::PointingHandCursor);
    setFont(chipFont());
}

QSize LabelFilterChip::sizeHint() const {
    const QFontMetricsF metrics(chipFont());
    // A name 50 wide and a mark 10 wide give 10 + 8 + 6 + 50 + 6 + 10 + 10 = 100.
    const qreal width = kPadding + kDot + kGap + metrics.horizontalAdvance(m_label.name) + kGap +
                        metrics.horizontalAdvance(kCloseMark) + kPadding;
    return QSize(qCeil(width), 28);
}

void LabelFilterChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = QColor::fromRgba(resolveLabelColor(m_label.color).argb);
    QColor fill = colour;
    fill.setAlphaF(0.22);
    QColor border = colour;
    border.setAlphaF(0.9);
    // Half a unit in on each side centres the 1-wide border on whole pixels and keeps its outer
    // half inside the widget.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    if (hasFocus()) {
        painter.setPen(QPen(theme::color(theme::Role::Accent), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(pill.adjusted(1, 1, -1, -1), pill.height() / 2 - 1, pill.height() / 2 - 1);
    }
    qreal x = kPadding;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(x, (height() - kDot) / 2, kDot, kDot));
    x += kDot + kGap;
    const QFontMetricsF metrics(chipFont());
    painter.setFont(chipFont());
    painter.setPen(theme::color(theme::Role::Text));
    const qreal nameWidth = metrics.horizontalAdvance(m_label.name);
    // The text box has one unit to spare, but x moves on by the measured width alone, which keeps
    // the mark where sizeHint reckoned it.
    painter.drawText(QRectF(x, 0, nameWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label.name);
    x += nameWidth + kGap;
    painter.setPen(QColor(0x8A, 0x90, 0x9C));
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, kCloseMark);
}

} // namespace dadav
