// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/theme/theme.h"
#include "shared/modal_overlay.h"

#include <QCoroTask>
#include <QImage>
#include <QPointF>
#include <QWidget>

class QPushButton;

namespace dadav {

class Haptics;

// A picture, centred and fitted inside the view, that the member zooms (wheel or pinch, 0.8 to 2.5
// times, around the pointer) and drags, never beyond the view's own edges. A click without a drag
// is reported as `tapped`.
class ImagePanZoomView final : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kMinScale = 0.8;
    static constexpr qreal kMaxScale = 2.5;

    explicit ImagePanZoomView(QImage image, QWidget* parent = nullptr);

    [[nodiscard]] qreal scale() const { return m_scale; }
    [[nodiscard]] QPointF offset() const { return m_offset; }
    // Multiplies the scale by `factor` (within the bounds), keeping `focus` (view coordinates) still.
    void zoomBy(qreal factor, QPointF focus);
    // Moves the content by `delta`, within the view's edges.
    void panBy(QPointF delta);

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void clampOffset();

    QImage m_image;
    qreal m_scale = 1.0;
    QPointF m_offset; // of the scaled content's top-left corner
    QPointF m_pressAt;
    QPointF m_lastAt;
    bool m_pressed = false;
    bool m_dragged = false;
};

// The viewer over a whole window: the window dimmed to black at 87 %, the picture inside a safe area
// 16 from every edge, a round close button ("Close image") 8 from the top and right. A click on the
// picture, on the dimmed area or on the button closes it, as does Escape.
// Keys: "fullscreenImageViewer", "fullscreenImageView", "fullscreenImageClose".
class FullscreenImageViewer final : public ModalOverlay {
    Q_OBJECT

public:
    static constexpr int kSafeMargin = theme::spacing::lg;
    static constexpr int kCloseInset = theme::spacing::sm;
    static constexpr qreal kScrimOpacity = 0.87;

    // Opens at once over `window`'s window.
    FullscreenImageViewer(QWidget& window, QImage image);

    [[nodiscard]] ImagePanZoomView& view() const { return *m_view; }

protected:
    void placePanel() override;
    void paintEvent(QPaintEvent* event) override;

private:
    ImagePanZoomView* m_view = nullptr;
    QPushButton* m_close = nullptr;
};

// Plays the selection haptic and opens the viewer over `context`'s window; completes once it has
// closed (or the window went away).
QCoro::Task<void> showFullscreenImageViewer(QWidget& context, Haptics& haptics, QImage image);

} // namespace dadav
