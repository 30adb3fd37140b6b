// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/theme/theme.h"

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QPainter;
class QPainterPath;

namespace dadav {

class ShadowLayer;

// The dark glass panel that frames most content: a rounded rectangle with a diagonal gradient, a
// one-pixel border and a soft drop shadow, the child inside the inner margin. With a tap handler the
// whole panel is one tap target (pointing-hand cursor, Enter or Space when focused).
class GlassPanel : public QWidget {
    Q_OBJECT
public:
    struct Options {
        int margin = theme::spacing::lg;
        int radius = theme::radius::card;
        QColor border = theme::color(theme::Role::Line);
    };

    explicit GlassPanel(QWidget* parent = nullptr);
    GlassPanel(Options options, QWidget* parent = nullptr);

    // The panel's child; the panel takes it over (a previous child is deleted).
    void setChild(QWidget* child);
    [[nodiscard]] QWidget* child() const { return m_child; }
    void setTapHandler(std::function<void()> onTap);

    [[nodiscard]] const Options& options() const { return m_options; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // The fill inside the border; Frosted paints a translucent one.
    virtual void paintFill(QPainter& painter, const QPainterPath& shape);
    void showEvent(QShowEvent* event) override;

    Options m_options;

private:
    QBoxLayout* m_layout = nullptr;
    QWidget* m_child = nullptr;
    QPointer<ShadowLayer> m_shadow;
    std::function<void()> m_onTap;
    bool m_pressed = false;
};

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
