// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/hero_card.h"

#include "core/theme/palette_helpers.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace dadav {

// Paints the card in three layers from the outside in: a rounded rim gradient, a dark face laid
// over all but its edge, and the accent's light clipped to that face. The accent given to the
// constructor feeds both the glow handed to PaintedFrame and the light drawn in paintEvent. The
// short constructor delegates with the theme's Accent colour and xl margin.
HeroCard::HeroCard(QWidget* parent)
    : HeroCard(theme::color(theme::Role::Accent), theme::spacing::xl, parent) {}

HeroCard::HeroCard(QColor accent, int margin, QWidget* parent)
    : PaintedFrame(margin, theme::radius::hero, theme::PaletteHelpers::glow(accent, 36, -10), parent)
    , m_accent(accent) {}

void HeroCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = rect();

    // ObjectMode measures the gradient in fractions of the filled shape, so (0,0) to (1,1) runs
    // corner to corner at any card size.
    QLinearGradient rim(0, 0, 1, 1);
    rim.setCoordinateMode(QGradient::ObjectMode);
    rim.setColorAt(0, QColor::fromRgb(0x00E5FF));
    rim.setColorAt(0.5, QColor::fromRgb(0x5B8DEF));
    rim.setColorAt(1, QColor::fromRgb(0x8B7BFF));
    QPainterPath outerShape;
    outerShape.addRoundedRect(outer, theme::radius::hero, theme::radius::hero);
    painter.fillPath(outerShape, rim);

    const QRectF inner = outer.adjusted(kRimWidth, kRimWidth, -kRimWidth, -kRimWidth);
    QPainterPath innerShape;
    innerShape.addRoundedRect(inner, theme::radius::hero - 1, theme::radius::hero - 1);
    QLinearGradient face(0, 0, 1, 1);
    face.setCoordinateMode(QGradient::ObjectMode);
    face.setColorAt(0, QColor::fromRgb(0x14171F));
    face.setColorAt(1, QColor::fromRgb(0x0C0E14));
    painter.fillPath(innerShape, face);

    // The accent's soft circle, 160 across, reaching 40 beyond the top-right corner.
    painter.setClipPath(innerShape);
    // On a card 400 wide the circle spans x 280 to 440 and y -40 to 120, centred at (360, 40); the
    // clip cuts off what leaves the face.
    const QRectF circle(outer.right() + 40 - 160, outer.top() - 40, 160, 160);
    QRadialGradient light(circle.center(), 80);
    light.setColorAt(0, theme::withAlpha(m_accent, 0.22));
    light.setColorAt(1, theme::withAlpha(m_accent, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(light);
    painter.drawEllipse(circle);
}

} // namespace dadav
