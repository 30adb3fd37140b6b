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
#include <cstdint>
#include <vector>

namespace dadav::theme {

namespace {

// The usual conversion of a blur radius to the Gaussian's sigma.
qreal sigmaOf(qreal blurRadius) {
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

// One pass of a box blur of width 2 * r + 1 along rows, on premultiplied pixels, which keeps a
// one-colour shape's colour while its alpha spreads; pixels beyond the edge count as transparent.
// Each channel is one byte of the pixel, so the pass works on bytes four apart, through running
// sums of each row. `divide` takes a sum of the window to its mean, rounded down.
template <typename Divide>
void blurRows(QImage& image, int r, Divide divide) {
    const int width = image.width();
    std::vector<std::uint32_t> prefix(4 * (static_cast<std::size_t>(width) + 1));
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* const row = image.scanLine(y);
        for (std::size_t k = 0; k < 4 * static_cast<std::size_t>(width); ++k)
            prefix[k + 4] = prefix[k] + row[k];
        for (int x = 0; x < width; ++x) {
            const std::size_t first = 4 * static_cast<std::size_t>(std::max(0, x - r));
            const std::size_t last = 4 * static_cast<std::size_t>(std::min(width, x + r + 1));
            for (std::size_t c = 0; c < 4; ++c)
                row[4 * static_cast<std::size_t>(x) + c] =
                    static_cast<std::uint8_t>(divide(prefix[last + c] - prefix[first + c]));
        }
    }
}

// The same along columns: one running sum per byte of a row, moved down a row at a time. The rows
// the window still has to drop are kept as they were before the pass wrote them, in a ring of
// r + 1 rows.
template <typename Divide>
void blurColumns(QImage& image, int r, Divide divide) {
    const int height = image.height();
    const std::size_t bytes = 4 * static_cast<std::size_t>(image.width());
    const std::size_t ringRows = static_cast<std::size_t>(r) + 1;
    std::vector<std::uint8_t> ring(ringRows * bytes);
    std::vector<std::uint32_t> sums(bytes);
    for (int y = 0; y < std::min(r, height); ++y) {
        const std::uint8_t* const row = image.constScanLine(y);
        for (std::size_t k = 0; k < bytes; ++k)
            sums[k] += row[k];
    }
    for (int y = 0; y < height; ++y) {
        if (y + r < height) {
            const std::uint8_t* const entering = image.constScanLine(y + r);
            for (std::size_t k = 0; k < bytes; ++k)
                sums[k] += entering[k];
        }
        std::uint8_t* const row = image.scanLine(y);
        std::uint8_t* const kept = ring.data() + (static_cast<std::size_t>(y) % ringRows) * bytes;
        std::copy_n(row, bytes, kept);
        for (std::size_t k = 0; k < bytes; ++k)
            row[k] = static_cast<std::uint8_t>(divide(sums[k]));
        if (y - r >= 0) {
            const std::uint8_t* const leaving =
                ring.data() + (static_cast<std::size_t>(y - r) % ringRows) * bytes;
            for (std::size_t k = 0; k < bytes; ++k)
                sums[k] -= leaving[k];
        }
    }
}

template <typename Divide>
void boxPasses(QImage& image, int r, Divide divide) {
    for (int pass = 0; pass < 3; ++pass) {
        blurRows(image, r, divide);
        blurColumns(image, r, divide);
    }
}

} // namespace

void blurShadowImage(QImage& image, qreal sigma) {
    const int r = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    const std::uint32_t window = 2 * static_cast<std::uint32_t>(r) + 1;
    // A sum n of the window is at most 255 * window, and n * ceil(2^32 / window) >> 32 is n / window
    // rounded down as long as n times the rounding error of the factor (less than window) stays
    // below 2^32: a multiplication instead of a division per byte.
    if (window < 4096) {
        const auto factor = static_cast<std::uint32_t>(((std::uint64_t(1) << 32) + window - 1) / window);
        boxPasses(image, r, [factor](std::uint32_t sum) { return (std::uint64_t(sum) * factor) >> 32; });
    } else {
        boxPasses(image, r, [window](std::uint32_t sum) { return sum / window; });
    }
}

namespace {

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
        blurShadowImage(image, sigma);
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
