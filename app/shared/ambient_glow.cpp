// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/ambient_glow.h"

#include "core/theme/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPixmapCache>

#include <cmath>

namespace dadav {

namespace {

// The part `seen` (in device pixels from the disc's top left) of a disc of `diameter` logical
// pixels in `colour` at `opacity` in its centre, fading evenly to nothing at its rim: a radial
// gradient, made once per look, scale and part and kept. Filling the gradient each time the page
// repaints under it cost about a millisecond, and on a page's first frame also the start of Qt's
// painting threads. The discs lie mostly beyond the page's edges; only the part on the page is
// made, a third or so of each.
QPixmap glowDisc(int diameter, const QColor& colour, qreal opacity, qreal scale, const QRect& seen) {
    const QString key = QStringLiteral("dadav-glow:%1:%2:%3:%4:%5,%6,%7,%8")
                            .arg(diameter)
                            .arg(colour.rgba(), 0, 16)
                            .arg(opacity)
                            .arg(scale)
                            .arg(seen.x())
                            .arg(seen.y())
                            .arg(seen.width())
                            .arg(seen.height());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    const int size = static_cast<int>(std::ceil(diameter * scale));
    QImage image(seen.size(), QImage::Format_ARGB32_Premultiplied);
    QRgb byAlpha[256];
    for (int a = 0; a < 256; ++a)
        byAlpha[a] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), a));
    const float peak = static_cast<float>(opacity * colour.alphaF() * 255);
    const float radius = size / 2.0F;
    for (int y = 0; y < seen.height(); ++y) {
        auto* const line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const float dy = static_cast<float>(seen.y() + y) + 0.5F - radius;
        for (int x = 0; x < seen.width(); ++x) {
            const float dx = static_cast<float>(seen.x() + x) + 0.5F - radius;
            const float along = std::sqrt(dx * dx + dy * dy) / radius;
            line[x] = along < 1 ? byAlpha[static_cast<int>(peak * (1 - along) + 0.5F)] : 0;
        }
    }
    image.setDevicePixelRatio(scale);
    cached = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, cached);
    return cached;
}

// Paints the part of the disc of `diameter` with its top left at `at` that lies on `page`.
void paintDisc(QPainter& painter, const QRect& page, QPointF at, int diameter, const QColor& colour,
               qreal opacity, qreal scale) {
    const int size = static_cast<int>(std::ceil(diameter * scale));
    const QPointF corner = at * scale;
    // The page in the disc's device pixels, widened to whole pixels.
    const QRect onPage = QRectF(QPointF(page.topLeft()) * scale - corner, QSizeF(page.size()) * scale)
                             .toAlignedRect()
                             .intersected(QRect(0, 0, size, size));
    if (onPage.isEmpty())
        return;
    painter.drawPixmap(at + QPointF(onPage.topLeft()) / scale,
                       glowDisc(diameter, colour, opacity, scale, onPage));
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
    paintDisc(painter, rect(), QPointF(-120, -160), 320, m_first, 0.18, scale);
    paintDisc(painter, rect(), QPointF(width() + 140 - 300, -80), 300, m_second, 0.14, scale);
}

} // namespace dadav
