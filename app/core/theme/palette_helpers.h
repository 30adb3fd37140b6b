// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QList>
#include <QPointF>

class QBrush;
class QImage;
class QPainter;
class QPainterPath;
class QRectF;

namespace dadav::theme {

// One drop shadow of a shape: its colour, offset, blur radius and spread (negative shrinks the
// shape before it is blurred).
struct Shadow {
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;
    qreal spread = 0;

    friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct PaletteHelpers {
    // The accent glow: `colour` with its alpha set (not multiplied) to 0.45, no offset.
    [[nodiscard]] static QList<Shadow> glow(QColor colour, qreal blur = 22, qreal spread = -4);
    // The wash behind cards: top left to bottom right, `colour` at alpha 0.16 to alpha 0.02, in the
    // painted object's own coordinates.
    [[nodiscard]] static QLinearGradient accentWash(QColor colour);
};

// Paints `shadow` of the rounded rectangle `shape` (radius `cornerRadius`) under it. The blurred
// image is cached by size and look, so a widget that repaints does not blur again.
void paintShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, const Shadow& shadow);
void paintShadows(QPainter& painter, const QRectF& shape, qreal cornerRadius, const QList<Shadow>& shadows);

// The blur of the shadows: three box passes of the width that approximates a Gaussian of `sigma`,
// each mean rounded down, on premultiplied pixels or an alpha mask (Format_Alpha8), transparent
// beyond the image's edges.
void blurShadowImage(QImage& image, qreal sigma);

// Fills `shape` with `brush` as QPainter::fillPath does. A gradient or a see-through colour is laid
// over the shape's plain coverage in an image of its own, a band of rows at a time: Qt hands each
// batch of such a fill's spans to its painting threads and waits for them, and a shape's outline
// makes many batches (a panel or the wordmark took milliseconds of a first frame that way), while
// a band short enough is painted at once on the calling thread.
void fillShape(QPainter& painter, const QPainterPath& shape, const QBrush& brush);

// The margin a shadow needs around its shape so that nothing of it is cut.
[[nodiscard]] qreal shadowExtent(const Shadow& shadow);

} // namespace dadav::theme
