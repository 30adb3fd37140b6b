// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/presentation/ui/desktop_presentation_stage.h"

#include "core/theme/theme.h"

#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>

namespace dadav {

DesktopPresentationStage::DesktopPresentationStage(std::unique_ptr<QWidget> child, QWidget* parent)
    : QGraphicsView(parent) {
    setObjectName(QStringLiteral("presentationStage"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignCenter);
    // The stage only shows: in a studio's preview the keyboard passes it by.
    setFocusPolicy(Qt::NoFocus);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // The background brush fills the whole viewport, bands included.
    setBackgroundBrush(theme::color(theme::Role::Background));
    // The canvas repaints as a whole when its view changes; partial updates would leave seams at
    // fractional scales.
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);

    auto* scene = new QGraphicsScene(this);
    scene->setSceneRect(QRectF(QPointF(0, 0), QSizeF(kCanvasSize)));
    setScene(scene);

    auto canvas = std::make_unique<QWidget>();
    canvas->setObjectName(QStringLiteral("presentationCanvas"));
    canvas->setFixedSize(kCanvasSize);
    // Transparent, so that the page colour (or a view's own background) is what shows.
    canvas->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(canvas.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child.release());
    canvas->setLocale(locale());
    m_canvas = canvas.get();
    m_proxy = scene->addWidget(canvas.release());
    m_proxy->setPos(0, 0);
    fit();
}

DesktopPresentationStage::~DesktopPresentationStage() = default;

QRectF DesktopPresentationStage::canvasRect() const {
    return viewportTransform().mapRect(QRectF(QPointF(0, 0), QSizeF(kCanvasSize)));
}

void DesktopPresentationStage::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    fit();
}

void DesktopPresentationStage::changeEvent(QEvent* event) {
    QGraphicsView::changeEvent(event);
    // Not a child widget, the canvas hears of no change by itself.
    if (event->type() == QEvent::LocaleChange && m_canvas)
        m_canvas->setLocale(locale());
}

void DesktopPresentationStage::fit() {
    const QSize space = viewport()->size();
    if (space.isEmpty())
        return;
    const qreal scale =
        std::min(qreal(space.width()) / kCanvasSize.width(), qreal(space.height()) / kCanvasSize.height());
    setTransform(QTransform::fromScale(scale, scale));
    centerOn(QRectF(QPointF(0, 0), QSizeF(kCanvasSize)).center());
}

} // namespace dadav
