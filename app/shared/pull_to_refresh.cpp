// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/pull_to_refresh.h"

#include "core/async/detached.h"
#include "core/theme/theme.h"
#include "shared/icons.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace dadav {

namespace {

// A wheel gesture counts as let go after this pause between its events.
constexpr int kWheelSettleMs = 180;
// Wheel units to pixels of pull: one notch (120) pulls 24.
constexpr qreal kPullPerWheelUnit = 0.2;

} // namespace

PullToRefresh::PullToRefresh(QAbstractScrollArea& area, Refresh onRefresh)
    : QWidget(&area)
    , m_area(&area)
    , m_onRefresh(std::move(onRefresh)) {
    setObjectName(QStringLiteral("pullToRefresh"));
    setAccessibleName(QStringLiteral("Refresh"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(kSize, kSize);
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(kWheelSettleMs);
    connect(m_settle, &QTimer::timeout, this, &PullToRefresh::release);
    m_spin = new QTimer(this);
    m_spin->setInterval(16);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 8) % 360;
        update();
    });
    auto* shortcut = new QShortcut(QKeySequence::Refresh, &area);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &PullToRefresh::refresh);
    area.viewport()->installEventFilter(this);
    area.installEventFilter(this);
    hide();
}

bool PullToRefresh::atTop() const {
    return m_area && m_area->verticalScrollBar()->value() == m_area->verticalScrollBar()->minimum();
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event) {
    if (!m_area)
        return false;
    if (watched == m_area && event->type() == QEvent::Resize)
        place();
    if (watched != m_area->viewport() || m_busy)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const int up = wheel->angleDelta().y();
        if (up > 0 && atTop()) {
            setPull(m_pull + up * kPullPerWheelUnit);
            m_settle->start();
            return true;
        }
        if (up < 0 && m_pull > 0) {
            setPull(std::max<qreal>(0, m_pull + up * kPullPerWheelUnit));
            m_settle->start();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && atTop()) {
            m_dragging = true;
            m_dragStart = mouse->position().y();
        }
        break;
    }
    case QEvent::MouseMove:
        if (m_dragging) {
            const qreal distance = static_cast<QMouseEvent*>(event)->position().y() - m_dragStart;
            // Resisted, as a pulled sheet would be.
            setPull(std::max<qreal>(0, distance * 0.6));
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_dragging) {
            m_dragging = false;
            release();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void PullToRefresh::setPull(qreal pull) {
    m_pull = std::min(pull, kThreshold * 1.5);
    place();
    setVisible(m_pull > 0 || m_busy);
    raise();
    update();
}

void PullToRefresh::release() {
    if (m_pull >= kThreshold)
        refresh();
    else
        setPull(0);
}

void PullToRefresh::refresh() {
    if (m_busy || !m_onRefresh)
        return;
    runDetached(run(), QStringLiteral("Refresh"));
}

QCoro::Task<void> PullToRefresh::run() {
    QPointer<PullToRefresh> self(this);
    setBusy(true);
    try {
        QCoro::Task<void> refreshing = m_onRefresh();
        co_await std::move(refreshing);
    } catch (...) {
        // The list shows its own failure; the indicator only stops.
    }
    if (self)
        self->setBusy(false);
}

void PullToRefresh::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy) {
        m_pull = kThreshold;
        m_spin->start();
    } else {
        m_spin->stop();
        m_pull = 0;
    }
    setPull(m_pull);
    Q_EMIT busyChanged(busy);
}

void PullToRefresh::place() {
    if (!m_area)
        return;
    const qreal progress = std::min<qreal>(1, m_pull / kThreshold);
    const int top = static_cast<int>(-kSize + progress * (kSize + theme::spacing::lg));
    move((m_area->width() - kSize) / 2, top);
}

void PullToRefresh::paintEvent(QPaintEvent*) {
    using theme::Role;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(theme::color(Role::Line), 1));
    painter.setBrush(theme::color(Role::Surface));
    painter.drawEllipse(box);
    const QRectF inner = box.adjusted(10, 10, -10, -10);
    if (m_busy) {
        painter.setPen(QPen(theme::color(Role::Accent), 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(inner, -m_angle * 16, 270 * 16);
        return;
    }
    const qreal progress = std::min<qreal>(1, m_pull / kThreshold);
    painter.translate(box.center());
    painter.rotate(progress * 270);
    painter.translate(-box.center());
    QColor colour = theme::color(progress >= 1 ? Role::Accent : Role::MutedText);
    paintIcon(painter, Icon::Refresh, inner.adjusted(-1, -1, 1, 1), colour);
}

} // namespace dadav
