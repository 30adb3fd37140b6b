// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/ambient_glow.h"

#include "core/theme/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPixmapCache>

#include <cmath>

namespace dadav {

namespace {

// A disc of `diameter` logical pixels in `colour` at `opacity` in its centre, fading evenly to
// nothing at its rim: a radial gradient, made once per look and scale and kept. Filling the
// gradient each time the page repaints under it cost about a millisecond, and on a page's first
// frame also the start of Qt's painting threads.
QPixmap glowDisc(int diameter, const QColor& colour, qreal opacity, qreal scale) {
    const QString key = QStringLiteral("dadav-glow:%1:%2:%3:%4")
                            .arg(diameter)
                            .arg(colour.rgba(), 0, 16)
                            .arg(opacity)
                            .arg(scale);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    const int size = static_cast<int>(std::ceil(diameter * scale));
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    QRgb byAlpha[256];
    for (int a = 0; a < 256; ++a)
        byAlpha[a] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), a));
    const float peak = static_cast<float>(opacity * colour.alphaF() * 255);
    const float radius = size / 2.0F;
    // The disc is the same in each quarter: each value is reckoned once and written four times.
    const int half = (size + 1) / 2;
    for (int y = 0; y < half; ++y) {
        auto* const top = reinterpret_cast<QRgb*>(image.scanLine(y));
        auto* const bottom = reinterpret_cast<QRgb*>(image.scanLine(size - 1 - y));
        const float dy = static_cast<float>(y) + 0.5F - radius;
        for (int x = 0; x < half; ++x) {
            const float dx = static_cast<float>(x) + 0.5F - radius;
            const float along = std::sqrt(dx * dx + dy * dy) / radius;
            const QRgb pixel = along < 1 ? byAlpha[static_cast<int>(peak * (1 - along) + 0.5F)] : 0;
            top[x] = top[size - 1 - x] = bottom[x] = bottom[size - 1 - x] = pixel;
        }
    }
    image.setDevicePixelRatio(scale);
    cached = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, cached);
    return cached;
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
    const qreal scale = devicePixelRatioF();
    painter.drawPixmap(QPointF(-120, -160), glowDisc(320, m_first, 0.18, scale));
    painter.drawPixmap(QPointF(width() + 140 - 300, -80), glowDisc(300, m_second, 0.14, scale));
}

} // namespace dadav
