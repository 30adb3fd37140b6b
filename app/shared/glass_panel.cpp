// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/glass_panel.h"

#include "core/theme/palette_helpers.h"
#include "shared/accessible_buttons.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace dadav {

namespace {

// Paints rounded gradient panels and turns input on them into a handler call.
// GlassPanel::paintEvent builds one rounded shape, lets the virtual paintFill fill it and strokes
// the border on top; Frosted replaces just the fill, and paintGlassCard draws the same look with a
// painter it is given. A mouse click and the keys both end in tap(), and whether m_onTap is set
// decides if the panel takes focus and input.
QLinearGradient glassFill() {
    QLinearGradient fill(0, 0, 1, 1);
    // In object mode the coordinates 0 to 1 span the filled shape's bounds, so the gradient runs
    // corner to corner at any size.
    fill.setCoordinateMode(QGradient::ObjectMode);
    fill.setColorAt(0, QColor::fromRgb(0x1C2029));
    fill.setColorAt(1, QColor::fromRgb(0x13161D));
    return fill;
}

QList<theme::Shadow> panelShadow() {
    // An alpha of 102 out of 255 makes the shadow 40 % black.
    return {theme::Shadow{.color = QColor(0, 0, 0, 102), .offset = {0, 8}, .blurRadius = 18, .spread = 0}};
}

} // namespace

GlassPanel::GlassPanel(QWidget* parent)
    : GlassPanel(Options{}, parent) {}

// The base class is initialised first, so it reads the margin and radius before `options` is moved
// into m_options.
GlassPanel::GlassPanel(Options options, QWidget* parent)
    : PaintedFrame(options.margin, options.radius, panelShadow(), parent)
    , m_options(std::move(options)) {
    installAccessibleButtons();
}

void GlassPanel::setTapHandler(std::function<void()> onTap) {
    m_onTap = std::move(onTap);
    // An empty handler undoes all of this: the arrow cursor returns and the panel leaves the focus
    // chain.
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(m_onTap ? Qt::StrongFocus : Qt::NoFocus);
}

void GlassPanel::tap() {
    if (m_onTap)
        m_onTap();
}

void GlassPanel::paintFill(QPainter& painter, const QPainterPath& shape) {
    theme::fillShape(painter, shape, glassFill());
}

void paintGlassCard(QPainter& painter, const QRectF& box, int radius, const QColor& border) {
    // The painter belongs to the caller, so the hint, pen and brush changed here are put back at
    // the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The pen is centred on the path: in a box from 0 to 100 the path runs from 0.5 to 99.5, and
    // the border covers exactly the outermost pixel on each side.
    shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    theme::fillShape(painter, shape, glassFill());
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

void GlassPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the one-pixel border lies on whole device pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, m_options.radius, m_options.radius);
    // The fill goes first, or it would cover the inner half of the border.
    paintFill(painter, shape);
    QColor border = m_options.border;
    // Keyboard focus shows as an accent border, and just while there is a handler to trigger.
    if (hasFocus() && m_onTap)
        border = theme::color(theme::Role::Accent);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

void GlassPanel::mousePressEvent(QMouseEvent* event) {
    if (m_onTap && event->button() == Qt::LeftButton) {
        m_pressed = true;
        // Accepting the press makes Qt send the matching release here, even when the pointer has
        // left the panel by then.
        event->accept();
        return;
    }
    // Without a handler the panel takes no taps: they reach what is behind it.
    event->ignore();
}

void GlassPanel::mouseReleaseEvent(QMouseEvent* event) {
    // Read before the flag is cleared. Letting go outside the panel cancels the tap.
    const bool tapped = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (m_onTap && tapped) {
        event->accept();
        tap();
        return;
    }
    event->ignore();
}

void GlassPanel::keyPressEvent(QKeyEvent* event) {
    if (m_onTap &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

Frosted::Frosted(QWidget* parent)
    : Frosted(theme::spacing::xxl, parent) {}

Frosted::Frosted(int margin, QWidget* parent)
    : GlassPanel(Options{.margin = margin, .radius = theme::radius::frosted}, parent) {}

void Frosted::paintFill(QPainter& painter, const QPainterPath& shape) {
    // Translucent so the page's glow shows through, lighter at the top as frosted glass catches light.
    QLinearGradient fill(0, 0, 1, 1);
    fill.setCoordinateMode(QGradient::ObjectMode);
    // The alphas of 200 and 215 out of 255 are about 78 % and 84 %, so the panel grows slightly
    // denser towards the bottom right.
    fill.setColorAt(0, QColor(0x1C, 0x20, 0x29, 200));
    fill.setColorAt(1, QColor(0x13, 0x16, 0x1D, 215));
    theme::fillShape(painter, shape, fill);
    QLinearGradient sheen(0, 0, 0, 1);
    sheen.setCoordinateMode(QGradient::ObjectMode);
    // A share of the height: on a panel 200 high the highlight fades out 70 from the top.
    constexpr qreal kSheenDepth = 0.35;
    sheen.setColorAt(0, QColor(255, 255, 255, 14));
    sheen.setColorAt(kSheenDepth, QColor(255, 255, 255, 0));
    // Below its depth the sheen is clear: only the band above is painted.
    const QRectF box = shape.controlPointRect();
    painter.save();
    // The extra pixel on each side keeps the clip from cutting the smoothed outline, and
    // intersecting respects a clip that is already set.
    painter.setClipRect(
        QRectF(box.left(), box.top(), box.width(), box.height() * kSheenDepth).adjusted(-1, -1, 1, 1),
        Qt::IntersectClip);
    theme::fillShape(painter, shape, sheen);
    painter.restore();
}

} // namespace dadav
