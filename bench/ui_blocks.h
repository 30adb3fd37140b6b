// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace dadav::bench {

// A 1 ms heartbeat on the UI thread from construction to `close()`: a gap between two beats is time
// the thread was held. Keeps the longest gap and the sum of the holds past the beat's own
// millisecond (gaps over 2 ms, so that timer jitter does not add up).
class UiBlocks final {
public:
    UiBlocks() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
        m_timer.start();
        m_last.start();
    }
    void close() {
        beat();
        m_timer.stop();
    }
    [[nodiscard]] double busy() const { return m_busy; }
    [[nodiscard]] double longest() const { return m_longest; }

private:
    void beat() {
        const double gap = double(m_last.nsecsElapsed()) / 1e6;
        m_last.start();
        m_longest = std::max(m_longest, gap);
        if (gap > 2.0)
            m_busy += gap - 1.0;
    }
    QTimer m_timer;
    QElapsedTimer m_last;
    double m_busy = 0;
    double m_longest = 0;
};

} // namespace dadav::bench
