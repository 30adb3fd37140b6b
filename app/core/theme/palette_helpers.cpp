// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/theme/palette_helpers.h"

#include "core/theme/theme.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>
#include <vector>

namespace dadav::theme {

namespace {

// The usual conversion of a blur radius to the Gaussian's sigma.
qreal sigmaOf(qreal blurRadius) {
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

// One pass of a box blur of width 2 * r + 1 along rows (`horizontal`) or columns, on premultiplied
// pixels, which keeps a one-colour shape's colour while its alpha spreads. The image is detached
// once; each line is walked through a pointer and a step.
void boxPass(QImage& image, int r, bool horizontal) {
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int window = 2 * r + 1;
    auto* const pixels = reinterpret_cast<QRgb*>(image.bits());
    const qsizetype rowStep = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    const qsizetype lineStep = horizontal ? rowStep : 1;
    const qsizetype step = horizontal ? 1 : rowStep;
    std::vector<std::uint32_t> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        QRgb* const first = pixels + l * lineStep;
        for (int i = 0; i < length; ++i)
            line[static_cast<std::size_t>(i)] = first[i * step];
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= length)
                return;
            const std::uint32_t p = line[static_cast<std::size_t>(i)];
            for (int c = 0; c < 4; ++c)
                sum[c] += sign * static_cast<int>((p >> (8 * c)) & 0xFF);
        };
        for (int i = -r; i <= r; ++i)
            add(i, 1);
        for (int i = 0; i < length; ++i) {
            std::uint32_t out = 0;
            for (int c = 0; c < 4; ++c)
                out |= static_cast<std::uint32_t>(sum[c] / window) << (8 * c);
            first[i * step] = out;
            add(i - r, -1);
            add(i + r + 1, 1);
        }
    }
}

// Three box passes approximate a Gaussian of `sigma`.
void blur(QImage& image, qreal sigma) {
    const int r = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, r, true);
        boxPass(image, r, false);
    }
}

QPixmap shadowPixmap(const QSizeF& size, qreal cornerRadius, const Shadow& shadow, qreal margin) {
    const QString key = QStringLiteral("dadav-shadow:%1x%2:%3:%4:%5:%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(cornerRadius)
                            .arg(shadow.color.rgba())
                            .arg(shadow.blurRadius)
                            .arg(shadow.spread);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    const QSize imageSize(static_cast<int>(std::ceil(size.width() + 2 * margin)),
                          static_cast<int>(std::ceil(size.height() + 2 * margin)));
    QImage image(imageSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow.color);
        const QRectF shape = QRectF(QPointF(margin, margin), size)
                                 .adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread);
        const qreal r = std::max<qreal>(0, cornerRadius + shadow.spread);
        p.drawRoundedRect(shape, r, r);
    }
    if (const qreal sigma = sigmaOf(shadow.blurRadius); sigma > 0)
        blur(image, sigma);
    cached = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, cached);
    return cached;
}

} // namespace

QList<Shadow> PaletteHelpers::glow(QColor colour, qreal blur, qreal spread) {
    return {Shadow{.color = withAlpha(colour, 0.45), .offset = {}, .blurRadius = blur, .spread = spread}};
}

QLinearGradient PaletteHelpers::accentWash(QColor colour) {
    QLinearGradient wash(0, 0, 1, 1);
    wash.setCoordinateMode(QGradient::ObjectMode);
    wash.setColorAt(0, withAlpha(colour, 0.16));
    wash.setColorAt(1, withAlpha(colour, 0.02));
    return wash;
}

qreal shadowExtent(const Shadow& shadow) {
    return std::max<qreal>(0, 3 * sigmaOf(shadow.blurRadius) + shadow.spread) +
           std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y()));
}

void paintShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, const Shadow& shadow) {
    if (shape.isEmpty() || shadow.color.alpha() == 0)
        return;
    const qreal margin = std::ceil(3 * sigmaOf(shadow.blurRadius) + std::max<qreal>(0, shadow.spread) + 1);
    const QPixmap pixmap = shadowPixmap(shape.size(), cornerRadius, shadow, margin);
    painter.drawPixmap(shape.topLeft() + shadow.offset - QPointF(margin, margin), pixmap);
}

void paintShadows(QPainter& painter, const QRectF& shape, qreal cornerRadius, const QList<Shadow>& shadows) {
    for (const Shadow& shadow : shadows)
        paintShadow(painter, shape, cornerRadius, shadow);
}

} // namespace dadav::theme
