// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/ambient_glow.h"

#include "core/theme/theme.h"

#include <QEvent>
#include <QPainter>
#include <QRadialGradient>

namespace dadav {

namespace {

void paintCircle(QPainter& painter, const QRectF& box, const QColor& colour, qreal opacity) {
    QRadialGradient gradient(box.center(), box.width() / 2);
    gradient.setColorAt(0, theme::withAlpha(colour, opacity));
    gradient.setColorAt(1, theme::withAlpha(colour, 0));
    painter.setBrush(gradient);
    painter.drawEllipse(box);
}

} // namespace

AmbientGlow::AmbientGlow(QColor first, QColor second, QWidget& parent)
    : QWidget(&parent)
    , m_first(first)
    , m_second(second) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(parent.rect());
    lower();
    parent.installEventFilter(this);
}

QColor AmbientGlow::defaultFirst() {
    return theme::color(theme::Role::Accent);
}

QColor AmbientGlow::defaultSecond() {
    return QColor::fromRgb(0x8B7BFF);
}

bool AmbientGlow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        lower();
    }
    return QWidget::eventFilter(watched, event);
}

void AmbientGlow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    paintCircle(painter, QRectF(-120, -160, 320, 320), m_first, 0.18);
    paintCircle(painter, QRectF(width() + 140 - 300, -80, 300, 300), m_second, 0.14);
}

} // namespace dadav
