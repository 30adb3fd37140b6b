// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/widgets/ui/vault_refresh_view.h"

#include "core/async/detached.h"
#include "core/theme/theme.h"
#include "features/vault/vault_refresh_providers.h"
#include "shared/snack_bar.h"

#include <QPainter>
#include <QPen>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

namespace dadav {

namespace {

// The spinning ring shown while a pulled refresh runs.
class PullIndicator final : public QWidget {
public:
    explicit PullIndicator(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("refreshIndicator"));
        setAccessibleName(QObject::tr("Refreshing"));
        setFixedSize(36, 36);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_timer.setInterval(16);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 8) % 360;
            update();
        });
    }
    void setRunning(bool running) {
        setVisible(running);
        if (running) {
            raise();
            m_timer.start();
        } else {
            m_timer.stop();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::color(theme::Role::Surface));
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
        QPen pen(theme::color(theme::Role::Accent), RefreshableVaultState::kStrokeWidth);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawArc(QRectF(rect()).adjusted(9, 9, -9, -9), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace

void showVaultRefreshFailure(const QPointer<QWidget>& context) {
    if (!context || !context->window())
        return;
    showSnackBar(context.data(), SnackBarRequest{.text = kVaultRefreshFailureText});
}

ScrollableVaultState::ScrollableVaultState(QWidget* child, QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("scrollableVaultState"));
    setFrameShape(QFrame::NoFrame);
    setContentsMargins(0, 0, 0, 0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setWidget(child);
}

void ScrollableVaultState::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (QWidget* child = widget())
        child->setMinimumHeight(viewport()->height());
}

RefreshableVaultState::RefreshableVaultState(Refresh refresh, QWidget* child, double topOffset,
                                             QWidget* parent)
    : QWidget(parent)
    , m_refresh(std::move(refresh))
    , m_scrollable(new ScrollableVaultState(child, this))
    , m_topOffset(topOffset) {
    setObjectName(QStringLiteral("refreshableVaultState"));
    setAccessibleName(tr("Pull to refresh"));
    m_indicator = new PullIndicator(this);
    m_indicator->hide();
    m_scrollable->viewport()->installEventFilter(this);
}

void RefreshableVaultState::pull() {
    if (m_refreshing || !m_refresh)
        return;
    runDetached(runRefresh(), QStringLiteral("pull to refresh"));
}

QCoro::Task<void> RefreshableVaultState::runRefresh() {
    QPointer<RefreshableVaultState> self(this);
    m_refreshing = true;
    static_cast<PullIndicator*>(m_indicator)->setRunning(true);
    try {
        auto running = m_refresh();
        co_await std::move(running);
    } catch (...) {
        // The refresh action reports its own failure.
    }
    if (!self)
        co_return;
    m_refreshing = false;
    m_pulled = 0;
    static_cast<PullIndicator*>(m_indicator)->setRunning(false);
}

bool RefreshableVaultState::eventFilter(QObject* watched, QEvent* event) {
    // Only the child's own scroll view: nested scroll views keep their wheel to themselves.
    if (watched == m_scrollable->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const int dy = wheel->pixelDelta().isNull() ? wheel->angleDelta().y() / 4 : wheel->pixelDelta().y();
        const QScrollBar* bar = m_scrollable->verticalScrollBar();
        if (dy > 0 && bar->value() == bar->minimum()) {
            m_pulled += dy;
            if (m_pulled >= kSettleDistance + m_topOffset)
                pull();
            return true;
        }
        m_pulled = 0;
    }
    return QWidget::eventFilter(watched, event);
}

void RefreshableVaultState::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_scrollable->setGeometry(rect());
    m_indicator->move((width() - m_indicator->width()) / 2,
                      static_cast<int>(m_topOffset) + theme::spacing::sm);
}

} // namespace dadav
