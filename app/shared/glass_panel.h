// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/theme/theme.h"
#include "shared/painted_frame.h"

#include <QColor>

#include <functional>

class QPainter;
class QPainterPath;

namespace dadav {

// The dark glass panel that frames most content: a rounded rectangle with a diagonal gradient, a
// one-pixel border and a soft drop shadow, the child inside the inner margin. With a tap handler the
// whole panel is one tap target (pointing-hand cursor, Enter or Space when focused, a button to
// assistive technology).
class GlassPanel : public PaintedFrame {
    Q_OBJECT
public:
    struct Options {
        int margin = theme::spacing::lg;
        int radius = theme::radius::card;
        QColor border = theme::color(theme::Role::Line);
    };

    explicit GlassPanel(QWidget* parent = nullptr);
    GlassPanel(Options options, QWidget* parent = nullptr);

    void setTapHandler(std::function<void()> onTap);
    [[nodiscard]] bool isTappable() const { return bool(m_onTap); }
    // What a tap does, for assistive technology's press; nothing without a handler.
    void tap();

    [[nodiscard]] const Options& options() const { return m_options; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // The fill inside the border; Frosted paints a translucent one.
    virtual void paintFill(QPainter& painter, const QPainterPath& shape);

    Options m_options;

private:
    std::function<void()> m_onTap;
    bool m_pressed = false;
};

// The panel's fill and one-pixel border painted into `box`, without its shadow: the rows of a
// list's painted delegate that show as glass panels.
void paintGlassCard(QPainter& painter, const QRectF& box, int radius = theme::radius::card,
                    const QColor& border = theme::color(theme::Role::Line));

// The glass panel of forms over full-screen pages: clipped to radius 22, with a translucent,
// frosted fill (painted: a lighter wash and a top highlight, not a blur of the screen beneath).
class Frosted final : public GlassPanel {
    Q_OBJECT
public:
    explicit Frosted(QWidget* parent = nullptr);
    explicit Frosted(int margin, QWidget* parent = nullptr);

protected:
    void paintFill(QPainter& painter, const QPainterPath& shape) override;
};

} // namespace dadav
