// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGraphicsView>
#include <QRectF>
#include <QSize>

#include <memory>

class QGraphicsProxyWidget;

namespace dadav {

// A fixed 1280 by 720 canvas holding one view, scaled uniformly to fit the stage's space and
// centred on the page colour, so that a presentation keeps its 16:9 layout whatever the window's
// size; the space left over stays as bands on two sides. The canvas is no child widget of the stage
// (a proxy holds it), but it follows the stage's locale.
class DesktopPresentationStage final : public QGraphicsView {
public:
    static constexpr QSize kCanvasSize{1280, 720};

    explicit DesktopPresentationStage(std::unique_ptr<QWidget> child, QWidget* parent = nullptr);
    ~DesktopPresentationStage() override;

    // The widget of kCanvasSize that holds the child.
    [[nodiscard]] QWidget& canvas() const { return *m_canvas; }
    // The canvas's factor on screen.
    [[nodiscard]] qreal canvasScale() const { return transform().m11(); }
    // Where the canvas shows, in the stage's viewport.
    [[nodiscard]] QRectF canvasRect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    QWidget* m_canvas = nullptr;
    QGraphicsProxyWidget* m_proxy = nullptr;
};

} // namespace dadav
