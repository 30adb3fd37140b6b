// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/theme/palette_helpers.h"

#include "core/theme/theme.h"

#include <QBrush>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace dadav::theme {

namespace {

// Qt paints a batch of fewer spans than this on the calling thread; a band of a rectangle is a
// span a row.
constexpr int kRowsPaintedAtOnce = 95;

// The usual conversion of a blur radius to the Gaussian's sigma.
qreal sigmaOf(qreal blurRadius) {
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

// One pass of a box blur of width 2 * r + 1 down the columns, on premultiplied pixels, which keeps
// a one-colour shape's colour while its alpha spreads; pixels beyond the edge count as transparent.
// Each channel is one byte of the pixel, so the pass keeps one running sum per byte of a row and
// moves it down a row at a time; the rows the window still has to drop are kept as they were
// before the pass wrote them, in a ring of r + 1 rows. `divide` takes a sum of the window to its
// mean, rounded down.
template <typename Sum, typename Divide>
void blurColumns(QImage& image, int r, Divide divide) {
    const int height = image.height();
    const std::size_t bytes =
        static_cast<std::size_t>(image.depth() / 8) * static_cast<std::size_t>(image.width());
    const std::size_t ringRows = static_cast<std::size_t>(r) + 1;
    std::vector<std::uint8_t> ring(ringRows * bytes);
    std::vector<Sum> sums(bytes);
    for (int y = 0; y < std::min(r, height); ++y) {
        const std::uint8_t* const row = image.constScanLine(y);
        for (std::size_t k = 0; k < bytes; ++k)
            sums[k] = static_cast<Sum>(sums[k] + row[k]);
    }
    for (int y = 0; y < height; ++y) {
        if (y + r < height) {
            const std::uint8_t* const entering = image.constScanLine(y + r);
            for (std::size_t k = 0; k < bytes; ++k)
                sums[k] = static_cast<Sum>(sums[k] + entering[k]);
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
                sums[k] = static_cast<Sum>(sums[k] - leaving[k]);
        }
    }
}

// `to` (of the swapped size) becomes `from` mirrored at its diagonal, in tiles that stay in cache.
template <typename Pixel>
void transposePixels(const QImage& from, QImage& to) {
    constexpr int kTile = 16;
    const int width = from.width();
    const int height = from.height();
    const auto* const source = reinterpret_cast<const Pixel*>(from.constBits());
    const qsizetype sourceStep = from.bytesPerLine() / qsizetype(sizeof(Pixel));
    auto* const target = reinterpret_cast<Pixel*>(to.bits());
    const qsizetype targetStep = to.bytesPerLine() / qsizetype(sizeof(Pixel));
    for (int y0 = 0; y0 < height; y0 += kTile) {
        for (int x0 = 0; x0 < width; x0 += kTile) {
            for (int y = y0; y < std::min(height, y0 + kTile); ++y) {
                for (int x = x0; x < std::min(width, x0 + kTile); ++x)
                    target[x * targetStep + y] = source[y * sourceStep + x];
            }
        }
    }
}

void transpose(const QImage& from, QImage& to) {
    if (from.depth() == 8)
        transposePixels<std::uint8_t>(from, to);
    else
        transposePixels<QRgb>(from, to);
}

// Rows, then columns, three times; a pass along the rows is one down the columns of the image
// turned at its diagonal.
template <typename Sum, typename Divide>
void boxPasses(QImage& image, int r, Divide divide) {
    QImage turned(image.height(), image.width(), image.format());
    for (int pass = 0; pass < 3; ++pass) {
        transpose(image, turned);
        blurColumns<Sum>(turned, r, divide);
        transpose(turned, image);
        blurColumns<Sum>(image, r, divide);
    }
}

// The radius of each box pass of the blur of `sigma`.
int boxRadius(qreal sigma) {
    return std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
}

} // namespace

void blurShadowImage(QImage& image, qreal sigma) {
    const int r = boxRadius(sigma);
    const std::uint32_t window = 2 * static_cast<std::uint32_t>(r) + 1;
    // A window's sum n is at most 255 * window. When that fits 16 bits, n * m >> k with
    // m = ceil(2^k / window) is n / window rounded down as long as n times the factor's rounding
    // error (m * window - 2^k) stays below 2^k; the first such k whose m fits 16 bits too turns
    // the division of each byte into a 16-bit multiplication, eight or more bytes at a time.
    if (255 * window <= 0xFFFF) {
        for (int k = 16; k < 32; ++k) {
            const std::uint64_t power = std::uint64_t(1) << k;
            const std::uint64_t m = (power + window - 1) / window;
            if (m > 0xFFFF || 255 * window * (m * window - power) >= power)
                continue;
            const auto factor = static_cast<std::uint32_t>(m);
            const int shift = k - 16;
            boxPasses<std::uint16_t>(image, r, [factor, shift](std::uint16_t sum) {
                return ((std::uint32_t(sum) * factor) >> 16) >> shift;
            });
            return;
        }
    }
    boxPasses<std::uint32_t>(image, r, [window](std::uint32_t sum) { return sum / window; });
}

namespace {

// Premultiplied pixels of `colour` at each pixel's coverage.
QImage colouredCoverage(const QImage& coverage, const QColor& colour) {
    QImage image(coverage.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb premultiplied = qPremultiply(colour.rgba());
    // The coloured value of each of the 256 coverages, made once.
    QRgb byCoverage[256];
    for (int a = 0; a < 256; ++a) {
        auto scaled = [a](int channel) { return (channel * a + 127) / 255; };
        byCoverage[a] = qRgba(scaled(qRed(premultiplied)), scaled(qGreen(premultiplied)),
                              scaled(qBlue(premultiplied)), scaled(qAlpha(premultiplied)));
    }
    for (int y = 0; y < coverage.height(); ++y) {
        const std::uint8_t* const from = coverage.constScanLine(y);
        auto* const to = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < coverage.width(); ++x)
            to[x] = byCoverage[from[x]];
    }
    return image;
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
    // The shape is one colour, so its blur is the blur of its coverage in that colour: one byte a
    // pixel to blur instead of four. The shape is painted in four and its alpha taken: Qt paints
    // into a one-byte image through its painting threads, a batch of spans at a time, each waited
    // for, while it paints an opaque colour into four bytes on the calling thread at once.
    QImage painted(imageSize, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    {
        QPainter p(&painted);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const QRectF shape = QRectF(QPointF(margin, margin), size)
                                 .adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread);
        const qreal r = std::max<qreal>(0, cornerRadius + shadow.spread);
        p.drawRoundedRect(shape, r, r);
    }
    QImage coverage(imageSize, QImage::Format_Alpha8);
    for (int y = 0; y < imageSize.height(); ++y) {
        const auto* const from = reinterpret_cast<const QRgb*>(painted.constScanLine(y));
        std::uint8_t* const to = coverage.scanLine(y);
        for (int x = 0; x < imageSize.width(); ++x)
            to[x] = static_cast<std::uint8_t>(qAlpha(from[x]));
    }
    if (const qreal sigma = sigmaOf(shadow.blurRadius); sigma > 0)
        blurShadowImage(coverage, sigma);
    QImage image = colouredCoverage(coverage, shadow.color);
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

namespace {

// `brush` with its gradient in the coordinates `shape` is painted in: an object-mode gradient
// stands in the shape's control-point rectangle, as Qt places it for a fill of the shape.
std::optional<QBrush> inPaintedCoordinates(const QBrush& brush, const QPainterPath& shape) {
    const QGradient* gradient = brush.gradient();
    if (!gradient || gradient->coordinateMode() == QGradient::LogicalMode)
        return brush;
    if (gradient->coordinateMode() == QGradient::StretchToDeviceMode)
        return std::nullopt;
    const QRectF box = shape.controlPointRect();
    const QTransform onBox(box.width(), 0, 0, box.height(), box.x(), box.y());
    std::unique_ptr<QGradient> logical;
    switch (gradient->type()) {
    case QGradient::LinearGradient:
        logical = std::make_unique<QLinearGradient>(*static_cast<const QLinearGradient*>(gradient));
        break;
    case QGradient::RadialGradient:
        logical = std::make_unique<QRadialGradient>(*static_cast<const QRadialGradient*>(gradient));
        break;
    case QGradient::ConicalGradient:
        logical = std::make_unique<QConicalGradient>(*static_cast<const QConicalGradient*>(gradient));
        break;
    default:
        return std::nullopt;
    }
    logical->setCoordinateMode(QGradient::LogicalMode);
    QBrush placed(*logical);
    // Object mode applies the brush's own transform inside the box, the older bounding mode after it.
    placed.setTransform(gradient->coordinateMode() == QGradient::ObjectMode ? brush.transform() * onBox
                                                                            : onBox * brush.transform());
    return placed;
}

} // namespace

void fillShape(QPainter& painter, const QPainterPath& shape, const QBrush& brush) {
    const bool colour = brush.style() == Qt::SolidPattern;
    // An opaque colour at full opacity replaces what it covers, which Qt paints on the calling
    // thread; other brushes than colours and gradients are left to Qt.
    const bool replacing = colour && brush.color().alpha() == 255 && painter.opacity() == 1;
    const std::optional<QBrush> placed = colour             ? std::optional(brush)
                                         : brush.gradient() ? inPaintedCoordinates(brush, shape)
                                                            : std::nullopt;
    // A printed page keeps its fills as they are, and only over does the image's clear rim leave
    // what lies under it.
    if (replacing || !placed || painter.paintEngine()->type() != QPaintEngine::Raster ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter.worldTransform().type() > QTransform::TxTranslate) {
        painter.fillPath(shape, brush);
        return;
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QTransform toDevice = painter.worldTransform() * QTransform::fromScale(ratio, ratio);
    QRectF painted = shape.boundingRect();
    // Only what the painter's clip lets through is made.
    if (painter.hasClipping())
        painted &= painter.clipBoundingRect();
    const QRect area = toDevice.mapRect(painted).toAlignedRect();
    if (area.isEmpty())
        return;
    QImage ink(area.size(), QImage::Format_ARGB32_Premultiplied);
    ink.setDevicePixelRatio(ratio);
    ink.fill(Qt::transparent);
    const QPointF corner = QPointF(area.topLeft()) / ratio;
    const QTransform toInk = painter.worldTransform() * QTransform::fromTranslate(-corner.x(), -corner.y());
    {
        QPainter inking(&ink);
        inking.setRenderHint(QPainter::Antialiasing, painter.testRenderHint(QPainter::Antialiasing));
        inking.setTransform(toInk);
        inking.fillPath(shape, Qt::white);
        inking.resetTransform();
        inking.setRenderHint(QPainter::Antialiasing, false);
        inking.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QBrush across = *placed;
        across.setTransform(placed->transform() * toInk);
        for (int row = 0; row < area.height(); row += kRowsPaintedAtOnce) {
            const int rows = std::min(kRowsPaintedAtOnce, area.height() - row);
            inking.fillRect(QRectF(0, row / ratio, area.width() / ratio, rows / ratio), across);
        }
    }
    painter.save();
    painter.resetTransform();
    painter.drawImage(corner, ink);
    painter.restore();
}

qreal shadowExtent(const Shadow& shadow) {
    return std::max<qreal>(0, 3 * sigmaOf(shadow.blurRadius) + shadow.spread) +
           std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y()));
}

namespace {

// How the image of a shadow is drawn along one axis: its first `cut` lines as they are, line `cut`
// stretched over `1 + extra` lines, then the rest. No extra when the side is too short to save
// anything; the image is then made at the side's full length.
struct ShadowSlice {
    int extra = 0;
    int cut = 0;
};

// Along a side of the shadow's shape, past its corners and as far again as the blur reaches, every
// line across the side is the same. `length` is the side as the shape is drawn (its spread
// included), `start` where the shape begins in the shadow's image.
ShadowSlice sliceOf(qreal length, qreal start, qreal corner, int reach) {
    // The alike lines lie beyond the straight stretch's first and last whole lines (a line further,
    // for the antialiased corners) by the reach. The least side keeps four of them, so that the
    // line stretched lies between two alike lines too.
    constexpr int kAlike = 4;
    constexpr int kLeastSaving = 8;
    const qreal least = 2 * (corner + reach) + kAlike + 4;
    const int extra = static_cast<int>(std::floor(length - least));
    if (extra < kLeastSaving)
        return {};
    return {extra, static_cast<int>(std::ceil(start + corner)) + 1 + reach + 1};
}

// Where along one axis the pieces of a shadow's image of `length` lines go: the three spans of the
// image and their places in the shadow drawn.
struct SliceSpans {
    std::array<int, 4> from;
    std::array<int, 4> to;
};

SliceSpans spansOf(const ShadowSlice& slice, int length) {
    if (slice.extra == 0)
        return {{0, 0, 0, length}, {0, 0, 0, length}};
    return {{0, slice.cut, slice.cut + 1, length},
            {0, slice.cut, slice.cut + 1 + slice.extra, length + slice.extra}};
}

} // namespace

void paintShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, const Shadow& shadow) {
    if (shape.isEmpty() || shadow.color.alpha() == 0)
        return;
    const qreal sigma = sigmaOf(shadow.blurRadius);
    const qreal margin = std::ceil(3 * sigma + std::max<qreal>(0, shadow.spread) + 1);
    const QPointF at = shape.topLeft() + shadow.offset - QPointF(margin, margin);
    // A large shadow is made at the least size its corners need and its middle stretched: the blur
    // of a straight side is the same all along it, and a panel's shadow is otherwise blurred and
    // held at the panel's whole size. That holds pixel for pixel only where the pieces meet on
    // whole pixels, unscaled.
    const QTransform& transform = painter.deviceTransform();
    const auto whole = [](qreal v) { return v == std::round(v); };
    const bool onWholePixels = transform.type() <= QTransform::TxTranslate && whole(transform.dx()) &&
                               whole(transform.dy()) && whole(at.x()) && whole(at.y()) &&
                               painter.device()->devicePixelRatioF() == 1;
    ShadowSlice across;
    ShadowSlice down;
    if (onWholePixels) {
        const int reach = sigma > 0 ? 3 * boxRadius(sigma) : 0;
        const qreal corner = std::max<qreal>(0, cornerRadius + shadow.spread);
        const qreal start = margin - shadow.spread;
        across = sliceOf(shape.width() + 2 * shadow.spread, start, corner, reach);
        down = sliceOf(shape.height() + 2 * shadow.spread, start, corner, reach);
    }
    const QSizeF made = shape.size() - QSizeF(across.extra, down.extra);
    const QPixmap pixmap = shadowPixmap(made, cornerRadius, shadow, margin);
    if (across.extra == 0 && down.extra == 0) {
        painter.drawPixmap(at, pixmap);
        return;
    }
    const SliceSpans xs = spansOf(across, pixmap.width());
    const SliceSpans ys = spansOf(down, pixmap.height());
    const QPoint origin = at.toPoint();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRect source(QPoint(xs.from[column], ys.from[row]),
                               QPoint(xs.from[column + 1] - 1, ys.from[row + 1] - 1));
            if (source.isEmpty())
                continue;
            const QRect target(origin + QPoint(xs.to[column], ys.to[row]),
                               origin + QPoint(xs.to[column + 1] - 1, ys.to[row + 1] - 1));
            if (target.size() == source.size()) {
                painter.drawPixmap(target.topLeft(), pixmap, source);
                continue;
            }
            // A stretched piece is painted as a fill of its picture, in bands: each a batch that
            // Qt paints on the calling thread (see fillShape). A piece stretched down is a straight
            // side, the same in every row, so each band takes the whole of its source.
            const bool stretchedDown = source.height() != target.height();
            for (int band = 0; band < target.height(); band += kRowsPaintedAtOnce) {
                const int rows = std::min(kRowsPaintedAtOnce, target.height() - band);
                painter.drawPixmap(
                    QRect(target.left(), target.top() + band, target.width(), rows), pixmap,
                    stretchedDown ? source : QRect(source.left(), source.top() + band, source.width(), rows));
            }
        }
    }
}

void paintShadows(QPainter& painter, const QRectF& shape, qreal cornerRadius, const QList<Shadow>& shadows) {
    for (const Shadow& shadow : shadows)
        paintShadow(painter, shape, cornerRadius, shadow);
}

} // namespace dadav::theme
