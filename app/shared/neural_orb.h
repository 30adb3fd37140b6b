// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <vector>

class QPainter;

namespace dadav {

class ProviderContainer;

namespace neural_orb {

// One point of the cloud: on or inside the unit sphere, with a phase between 0 and 1 that tints it.
struct Point {
    double x = 0;
    double y = 0;
    double z = 0;
    double phase = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

// The points an orb of `size` pixels has: size × 2.4, rounded, within 48 to 280.
[[nodiscard]] int pointCount(qreal size);
// `count` points on a golden-angle spiral, about two in five pulled inside the shell, from a
// generator seeded with 7, so that every orb has the same shape.
[[nodiscard]] std::vector<Point> buildPoints(int count);
// Index pairs (first, second, first, second, ...) of the points closer than 0.34 to each other.
[[nodiscard]] std::vector<int> buildEdges(const std::vector<Point>& points);

// Screen x and y, depth (0 at the back, 1 at the front) and perspective scale of each point,
// refilled on every frame so that drawing allocates nothing per point.
struct Projection {
    std::vector<double> px;
    std::vector<double> py;
    std::vector<double> pd;
    std::vector<double> ps;
};

// One frame at animation value `t` (0 to 1 over a turn) into `canvas`, sized from its width alone.
// Every stroke and fill adds light (plus blending), so drawing order does not matter.
void paintFrame(QPainter& painter, QSizeF canvas, double t, bool active, const std::vector<Point>& points,
                const std::vector<int>& edges, Projection& projection);

} // namespace neural_orb

// The app's animated "thinking" mark: a slowly turning sphere of glowing points joined by faint
// lines in the accent cyan and violet; `active` turns and pulses faster and brighter. It moves only
// when `animate` is set and the desktop does not ask to disable animations, at the screen's refresh
// rate, and draws nothing new while hidden. Pure drawing: it reads no data and takes no input.
struct NeuralOrbOptions {
    qreal size = 26;
    bool active = false;
    bool animate = true;
};

class NeuralOrb final : public QWidget {
    Q_OBJECT

public:
    NeuralOrb(ProviderContainer& container, NeuralOrbOptions options, QWidget* parent = nullptr,
              Clock& clock = Clock::system());

    static constexpr Clock::Duration kPeriod = std::chrono::seconds(24);
    // Where a moving orb rests once it stops.
    static constexpr double kStoppedAt = 0.08;

    void setActive(bool active);
    void setAnimate(bool animate);
    [[nodiscard]] bool active() const { return m_active; }
    [[nodiscard]] bool animate() const { return m_animate; }
    [[nodiscard]] qreal orbSize() const { return m_size; }
    [[nodiscard]] std::size_t pointCount() const { return m_points.size(); }

    // The animation value now, 0 to 1 over kPeriod.
    [[nodiscard]] double t() const { return m_t; }
    // Turning (it stays so while hidden, drawing no frames).
    [[nodiscard]] bool isMoving() const { return m_moving; }
    // Drawing frames: moving and shown.
    [[nodiscard]] bool isTicking() const { return m_frames.isActive(); }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void syncMotion();
    void startFrames();
    void frame();

    Clock& m_clock;
    qreal m_size = 26;
    bool m_active = false;
    bool m_animate = true;
    bool m_disableAnimations = false;
    bool m_moving = false;
    double m_t = 0;
    Clock::Duration m_lastFrame{0};
    QTimer m_frames;
    std::vector<neural_orb::Point> m_points;
    std::vector<int> m_edges;
    neural_orb::Projection m_projection;
};

} // namespace dadav
