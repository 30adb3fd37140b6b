// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/hero_card.h"

#include "core/theme/palette_helpers.h"
#include "shared/shadow_layer.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace dadav {

HeroCard::HeroCard(QWidget* parent)
    : HeroCard(theme::color(theme::Role::Accent), theme::spacing::xl, parent) {}

HeroCard::HeroCard(QColor accent, int margin, QWidget* parent)
    : QWidget(parent)
    , m_accent(accent) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(margin, margin, margin, margin);
    m_layout->setSpacing(0);
}

void HeroCard::setChild(QWidget* child) {
    if (m_child == child)
        return;
    delete m_child;
    m_child = child;
    if (child)
        m_layout->addWidget(child);
}

void HeroCard::showEvent(QShowEvent* event) {
    if (!m_glow && parentWidget())
        m_glow = new ShadowLayer(*this, theme::radius::hero, theme::PaletteHelpers::glow(m_accent, 36, -10));
    QWidget::showEvent(event);
}

void HeroCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = rect();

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
    const QRectF circle(outer.right() + 40 - 160, outer.top() - 40, 160, 160);
    QRadialGradient light(circle.center(), 80);
    QColor from = m_accent;
    from.setAlphaF(0.22F);
    QColor to = m_accent;
    to.setAlpha(0);
    light.setColorAt(0, from);
    light.setColorAt(1, to);
    painter.setPen(Qt::NoPen);
    painter.setBrush(light);
    painter.drawEllipse(circle);
}

} // namespace dadav
