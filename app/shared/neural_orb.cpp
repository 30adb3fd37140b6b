// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/neural_orb.h"

#include "core/platform/reduce_motion.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "shared/ambient_glow.h"

#include <QPainter>
#include <QRadialGradient>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace dadav {

namespace neural_orb {

namespace {

constexpr double kTilt = 0.48;
constexpr double kEdgeReachSquared = 0.1156; // 0.34 squared
constexpr double kInnerShare = 0.38;

QColor orbCyan() {
    return theme::color(theme::Role::Accent);
}

QColor orbViolet() {
    return AmbientGlow::defaultSecond();
}

double clamp01(double value) {
    return std::clamp(value, 0.0, 1.0);
}

// Between cyan (0) and violet (1), at `opacity`.
QColor tint(double fraction, double opacity) {
    const QColor from = orbCyan();
    const QColor to = orbViolet();
    const auto mix = [fraction](float a, float b) { return a + (b - a) * static_cast<float>(fraction); };
    QColor out = QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                                  mix(from.blueF(), to.blueF()));
    out.setAlphaF(static_cast<float>(clamp01(opacity)));
    return out;
}

void fillCircle(QPainter& painter, QPointF centre, double radius, const QBrush& brush) {
    painter.setBrush(brush);
    painter.drawEllipse(centre, radius, radius);
}

} // namespace

int pointCount(qreal size) {
    return std::clamp(static_cast<int>(std::lround(size * 2.4)), 48, 280);
}

std::vector<Point> buildPoints(int count) {
    std::vector<Point> points;
    if (count < 1)
        return points;
    points.reserve(static_cast<std::size_t>(count));
    // The standard's generator gives the same sequence everywhere; the draws are its 32-bit words
    // as fractions of 2^32.
    std::mt19937 generator(7);
    const auto draw = [&generator] { return static_cast<double>(generator()) / 4294967296.0; };
    const double golden = std::numbers::pi * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < count; ++i) {
        const double y = count > 1 ? 1.0 - 2.0 * i / (count - 1) : 0.0;
        const double ring = std::sqrt(std::max(0.0, 1.0 - y * y));
        const double angle = i * golden;
        const double u1 = draw();
        const double u2 = draw();
        const double scale = u1 < kInnerShare ? 0.32 + 0.5 * u2 : 0.9 + 0.1 * u2;
        const double phase = draw();
        points.push_back({std::cos(angle) * ring * scale, y * scale, std::sin(angle) * ring * scale, phase});
    }
    return points;
}

std::vector<int> buildEdges(const std::vector<Point>& points) {
    std::vector<int> edges;
    const int count = static_cast<int>(points.size());
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            const double dx = points[i].x - points[j].x;
            const double dy = points[i].y - points[j].y;
            const double dz = points[i].z - points[j].z;
            if (dx * dx + dy * dy + dz * dz < kEdgeReachSquared) {
                edges.push_back(i);
                edges.push_back(j);
            }
        }
    }
    return edges;
}

void paintFrame(QPainter& painter, QSizeF canvas, double t, bool active, const std::vector<Point>& points,
                const std::vector<int>& edges, Projection& projection) {
    const double r = canvas.width() / 2.0;
    const QPointF centre(r, r);
    const QRectF bounds(QPointF(0, 0), canvas);
    painter.save();
    painter.setClipRect(bounds);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);

    const double a = t * 2.0 * std::numbers::pi;
    const double yaw = active ? a * 1.6 : a;
    const double pulse = active ? std::sin(a * 3.0) : std::sin(a * 1.4);
    const double d = active ? 0.8 + 0.35 * (0.5 + 0.5 * pulse) : 0.62 + 0.18 * (0.5 + 0.5 * pulse);

    const std::size_t n = points.size();
    projection.px.resize(n);
    projection.py.resize(n);
    projection.pd.resize(n);
    projection.ps.resize(n);
    const double cosYaw = std::cos(yaw);
    const double sinYaw = std::sin(yaw);
    const double cosTilt = std::cos(kTilt);
    const double sinTilt = std::sin(kTilt);
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = points[i];
        const double x = p.x * cosYaw + p.z * sinYaw;
        const double h = -p.x * sinYaw + p.z * cosYaw;
        const double y = p.y * cosTilt - h * sinTilt;
        const double depth = p.y * sinTilt + h * cosTilt;
        const double m = 2.7 / (depth + 2.7);
        projection.px[i] = x * m * r * 0.94 + r;
        projection.py[i] = y * m * r * 0.94 + r;
        projection.pd[i] = (depth + 1.0) / 2.0;
        projection.ps[i] = m;
    }

    painter.setPen(Qt::NoPen);
    QRadialGradient backdrop(centre, r);
    backdrop.setColorAt(0, theme::withAlpha(orbCyan(), clamp01(0.2 * d)));
    backdrop.setColorAt(0.5, theme::withAlpha(orbViolet(), clamp01(0.07 * d)));
    backdrop.setColorAt(1, Qt::transparent);
    painter.fillRect(bounds, backdrop);

    QPen line;
    line.setWidthF(std::max(0.5, 0.012 * r));
    line.setCapStyle(Qt::FlatCap);
    painter.setBrush(Qt::NoBrush);
    for (std::size_t k = 0; k + 1 < edges.size(); k += 2) {
        const auto i = static_cast<std::size_t>(edges[k]);
        const auto j = static_cast<std::size_t>(edges[k + 1]);
        const double e = (projection.pd[i] + projection.pd[j]) / 2.0;
        const double opacity = e * e * 0.42 * d;
        if (opacity < 0.015)
            continue;
        const double phase = (points[i].phase + points[j].phase) / 2.0;
        line.setColor(tint(clamp01(phase * 0.6 + (1.0 - e) * 0.4), opacity));
        painter.setPen(line);
        painter.drawLine(QPointF(projection.px[i], projection.py[i]),
                         QPointF(projection.px[j], projection.py[j]));
    }

    painter.setPen(Qt::NoPen);
    const double base = std::max(0.7, 0.026 * r);
    for (std::size_t i = 0; i < n; ++i) {
        const double e = projection.pd[i];
        const double fraction = clamp01(points[i].phase * 0.5 + (1.0 - e) * 0.5);
        const double core = (e * 1.1 + 0.5) * base * projection.ps[i];
        const QPointF at(projection.px[i], projection.py[i]);
        fillCircle(painter, at, 3.0 * core, tint(fraction, (e * 0.28 + 0.1) * d));
        fillCircle(painter, at, core, tint(fraction, (e * 0.6 + 0.35) * d));
    }

    const double glowRadius = 0.66 * r;
    QRadialGradient glow(centre, glowRadius);
    glow.setColorAt(
        0, QColor::fromRgbF(0x96 / 255.0f, 0xF0 / 255.0f, 1.0f, static_cast<float>(clamp01(0.34 * d))));
    glow.setColorAt(0.45, theme::withAlpha(orbCyan(), clamp01(0.13 * d)));
    glow.setColorAt(1, Qt::transparent);
    fillCircle(painter, centre, glowRadius, glow);
    painter.restore();
}

} // namespace neural_orb

NeuralOrb::NeuralOrb(ProviderContainer& container, NeuralOrbOptions options, QWidget* parent, Clock& clock)
    : QWidget(parent)
    , m_clock(clock)
    , m_size(options.size)
    , m_active(options.active)
    , m_animate(options.animate)
    , m_points(neural_orb::buildPoints(neural_orb::pointCount(options.size)))
    , m_edges(neural_orb::buildEdges(m_points)) {
    const int side = std::max(1, static_cast<int>(std::ceil(m_size)));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    m_frames.setTimerType(Qt::PreciseTimer);
    connect(&m_frames, &QTimer::timeout, this, &NeuralOrb::frame);
    container.listen(this, disableAnimationsProvider,
                     [this](const auto&, bool disable) {
                         m_disableAnimations = disable;
                         syncMotion();
                     },
                     {.fireImmediately = true});
    syncMotion();
}

void NeuralOrb::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    syncMotion();
    update();
}

void NeuralOrb::setAnimate(bool animate) {
    if (animate == m_animate)
        return;
    m_animate = animate;
    syncMotion();
}

QSize NeuralOrb::sizeHint() const {
    return minimumSize();
}

void NeuralOrb::syncMotion() {
    const bool shouldMove = m_animate && !m_disableAnimations;
    if (shouldMove && !m_moving) {
        m_moving = true;
        startFrames();
    } else if (!shouldMove && m_moving) {
        m_moving = false;
        m_frames.stop();
        m_t = kStoppedAt;
        update();
    }
}

void NeuralOrb::startFrames() {
    if (!m_moving || !isVisible())
        return;
    // One frame per refresh of the screen the orb is on.
    const qreal hertz = screen() ? screen()->refreshRate() : 60.0;
    m_frames.setInterval(std::max(1, static_cast<int>(std::lround(1000.0 / std::max<qreal>(1.0, hertz)))));
    m_lastFrame = m_clock.monotonic();
    m_frames.start();
}

void NeuralOrb::frame() {
    const Clock::Duration now = m_clock.monotonic();
    const double turned =
        std::chrono::duration<double>(now - m_lastFrame) / std::chrono::duration<double>(kPeriod);
    m_lastFrame = now;
    m_t = std::fmod(m_t + turned, 1.0);
    update();
}

void NeuralOrb::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    neural_orb::paintFrame(painter, size(), m_t, m_active, m_points, m_edges, m_projection);
}

void NeuralOrb::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startFrames();
}

void NeuralOrb::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Time spent hidden does not turn the orb.
    m_frames.stop();
}

} // namespace dadav
