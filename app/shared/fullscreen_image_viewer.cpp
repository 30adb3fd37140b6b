// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/fullscreen_image_viewer.h"

#include "core/async/future.h"
#include "core/platform/haptics.h"
#include "core/theme/theme.h"
#include "shared/icons.h"

#include <QApplication>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QPushButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace dadav {

namespace {

// Shows one image above a window, lets it be zoomed and dragged, and closes on a tap.
// ImagePanZoomView holds a scale and an offset: the wheel and the pinch gestures go through
// zoomBy, mouse drags through panBy, and both clamp the offset before asking for a repaint.
// FullscreenImageViewer connects the view's tap and the close button to dismiss and opens itself
// from its constructor, while showFullscreenImageViewer waits for its result.
constexpr int kCloseButton = 40;
constexpr int kCloseIcon = 20;

// The image fitted inside `area`, centred.
QRectF containedRect(QSizeF image, QRectF area) {
    // An empty image gives an empty rectangle, since there is no aspect ratio to keep.
    if (image.isEmpty())
        return {};
    // A 400 x 300 image in a 1248 x 768 area is limited by the height: it becomes 1024 x 768, with
    // 112 left free on either side.
    const QSizeF fitted = image.scaled(area.size(), Qt::KeepAspectRatio);
    return {area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted};
}

} // namespace

ImagePanZoomView::ImagePanZoomView(QImage image, QWidget* parent)
    : QWidget(parent)
    , m_image(std::move(image)) {
    setObjectName(QStringLiteral("fullscreenImageView"));
    setAccessibleName(QStringLiteral("Image"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Without this grab no pinch would reach event() as a QGestureEvent.
    grabGesture(Qt::PinchGesture);
}

void ImagePanZoomView::zoomBy(qreal factor, QPointF focus) {
    const qreal next = std::clamp(m_scale * factor, kMinScale, kMaxScale);
    // At a bound the scale does not change, so the offset must stay as it is too.
    if (next == m_scale)
        return;
    // Needs the old m_scale, so it comes before the assignment. With focus 100, offset 0 and a
    // scale going from 1 to 2, the offset becomes 100 - 100 * 2 = -100, and content point 100 is
    // still drawn at -100 + 200 = 100. The clamp that follows may shift the focus near an edge.
    m_offset = focus - (focus - m_offset) * (next / m_scale);
    m_scale = next;
    clampOffset();
    update();
}

void ImagePanZoomView::panBy(QPointF delta) {
    m_offset += delta;
    clampOffset();
    update();
}

void ImagePanZoomView::clampOffset() {
    // The content is the view scaled: zoomed in, it may move until one of its edges meets the
    // view's; zoomed out, it stays inside the view.
    const QSizeF view = size();
    const QSizeF content = view * m_scale;
    const auto clampAxis = [](qreal value, qreal viewLength, qreal contentLength) {
        // The room left over, negative when zoomed in. A view 1000 long gives -1500 at scale 2.5,
        // so the offset runs from -1500 to 0; at 0.8 it gives 200, so it runs from 0 to 200.
        // Taking min and max keeps the bounds in the order std::clamp requires.
        const qreal a = viewLength - contentLength;
        return std::clamp(value, std::min(a, 0.0), std::max(a, 0.0));
    };
    m_offset = {clampAxis(m_offset.x(), view.width(), content.width()),
                clampAxis(m_offset.y(), view.height(), content.height())};
}

void ImagePanZoomView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The allowed range depends on the view's size, so an offset that was valid before may now lie
    // outside it.
    clampOffset();
}

void ImagePanZoomView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Translating before scaling keeps the offset in view pixels, as zoomBy and clampOffset
    // assume.
    p.translate(m_offset);
    p.scale(m_scale, m_scale);
    p.drawImage(containedRect(m_image.deviceIndependentSize(), QRectF(rect())), m_image);
}

void ImagePanZoomView::wheelEvent(QWheelEvent* event) {
    // One notch (120) zooms by 10 %.
    const qreal factor = std::pow(1.1, event->angleDelta().y() / 120.0);
    // Two notches give 1.1 * 1.1 = 1.21. A notch back gives 1 / 1.1, which undoes a notch forward
    // unless a bound was hit.
    zoomBy(factor, event->position());
    event->accept();
}

void ImagePanZoomView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_dragged = false;
    m_pressAt = m_lastAt = event->position();
}

void ImagePanZoomView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed)
        return;
    const QPointF at = event->position();
    // Movement shorter than the platform's drag distance still counts as a click. Once set, the
    // flag holds until the next press, even if the pointer returns to where it started.
    if (!m_dragged && (at - m_pressAt).manhattanLength() >= QApplication::startDragDistance())
        m_dragged = true;
    if (m_dragged)
        panBy(at - m_lastAt);
    // Updated before the drag begins as well, so the picture does not jump by the whole threshold
    // when panning starts.
    m_lastAt = at;
}

void ImagePanZoomView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    if (!m_dragged)
        Q_EMIT tapped();
}

bool ImagePanZoomView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The native gesture reports a change, not a factor: 0.05 means 5 % larger, hence
            // 1.05.
            zoomBy(1.0 + gesture->value(), mapFromGlobal(gesture->globalPosition()));
            return true;
        }
    }
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            // scaleFactor() is the step since the previous pinch event, so multiplying step by
            // step builds up the whole pinch.
            zoomBy(pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint()));
            gestures->accept(pinch);
            return true;
        }
    }
    return QWidget::event(event);
}

FullscreenImageViewer::FullscreenImageViewer(QWidget& window, QImage image)
    : ModalOverlay(window, QStringLiteral("fullscreenImageViewer")) {
    setAccessibleName(QStringLiteral("Image viewer"));
    // The dialog itself is transparent: the picture layer fills the safe area.
    auto* layer = new QWidget;
    setPanel(layer);
    m_view = new ImagePanZoomView(std::move(image), layer);
    connect(m_view, &ImagePanZoomView::tapped, this, &FullscreenImageViewer::dismiss);

    m_close = new QPushButton(layer);
    m_close->setObjectName(QStringLiteral("fullscreenImageClose"));
    m_close->setToolTip(QStringLiteral("Close image"));
    m_close->setAccessibleName(QStringLiteral("Close image"));
    m_close->setFixedSize(kCloseButton, kCloseButton);
    m_close->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::Text), kCloseIcon));
    m_close->setIconSize(QSize(kCloseIcon, kCloseIcon));
    m_close->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: %2px; padding: 0; }"
                                          "QPushButton:hover, QPushButton:focus { background: %3; }")
                               .arg(theme::color(theme::Role::Background, 0.8).name(QColor::HexArgb))
                               .arg(kCloseButton / 2)
                               .arg(theme::color(theme::Role::Field, 0.9).name(QColor::HexArgb)));
    connect(m_close, &QPushButton::clicked, this, &FullscreenImageViewer::dismiss);
    // Comes last because placePanel dereferences m_view and m_close, both of which are set by now.
    open();
}

void FullscreenImageViewer::placePanel() {
    const QRect safe = rect().adjusted(kSafeMargin, kSafeMargin, -kSafeMargin, -kSafeMargin);
    panel()->setGeometry(safe);
    m_view->setGeometry(panel()->rect());
    // Relative to the panel, not the window: in a panel 1248 wide the button starts at 1248 - 8 -
    // 40 = 1200.
    m_close->move(safe.width() - kCloseInset - kCloseButton, kCloseInset);
    // The picture view fills the whole panel, so the button has to be above it to be seen and
    // clicked.
    m_close->raise();
}

void FullscreenImageViewer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor scrim(Qt::black);
    scrim.setAlphaF(kScrimOpacity);
    p.fillRect(rect(), scrim);
}

QCoro::Task<void> showFullscreenImageViewer(QWidget& context, Haptics& haptics, QImage image) {
    // Feedback and opening both come before the first wait, so `context` and `haptics` are not
    // used after the coroutine suspends.
    haptics.selectionClick();
    auto* viewer = new FullscreenImageViewer(context, std::move(image));
    // Taken before waiting: the viewer deletes itself once closed, and completes the result when
    // its window takes it along.
    const SharedFuture<ModalResult> closed = viewer->result();
    (void)co_await closed;
}

} // namespace dadav
