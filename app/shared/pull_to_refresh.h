// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;
class QTimer;

namespace dadav {

// Pull to refresh for a list: at the top of `area`, scrolling further up (the wheel or a touchpad)
// or dragging the content down pulls a round indicator in from the top edge; letting go past the
// threshold runs `onRefresh`, and the indicator spins until it completes. F5 and the refresh()
// slot do the same without a gesture. A pull while a refresh runs is ignored.
class PullToRefresh final : public QWidget {
    Q_OBJECT
public:
    using Refresh = std::function<QCoro::Task<void>()>;

    PullToRefresh(QAbstractScrollArea& area, Refresh onRefresh);

    // Pixels of pull that start a refresh.
    static constexpr qreal kThreshold = 72;
    static constexpr int kSize = 40;

    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] qreal pull() const { return m_pull; }

public Q_SLOTS:
    void refresh();

Q_SIGNALS:
    void busyChanged(bool busy);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] bool atTop() const;
    void setPull(qreal pull);
    void release();
    void setBusy(bool busy);
    void place();
    QCoro::Task<void> run();

    QPointer<QAbstractScrollArea> m_area;
    Refresh m_onRefresh;
    qreal m_pull = 0;
    bool m_busy = false;
    bool m_dragging = false;
    qreal m_dragStart = 0;
    int m_angle = 0;
    QTimer* m_settle = nullptr;
    QTimer* m_spin = nullptr;
};

} // namespace dadav
