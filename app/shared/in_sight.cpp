// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/in_sight.h"

#include <QEvent>
#include <QWidget>

namespace dadav {

// Turns the anchor's show and hide events into a flag, a signal and a future. Calls to whenInSight
// while hidden share one Completer, which the next show or the destructor completes.
InSight::InSight(QWidget& anchor)
    : QObject(&anchor)
    , m_anchor(anchor) {
    anchor.installEventFilter(this);
}

InSight::~InSight() {
    if (m_back)
        m_back->complete();
}

SharedFuture<void> InSight::whenInSight() {
    if (m_inSight)
        return SharedFuture<void>::ready();
    if (!m_back)
        m_back.emplace();
    return m_back->future();
}

bool InSight::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_anchor && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        const bool now = event->type() == QEvent::Show;
        if (now != m_inSight) {
            m_inSight = now;
            // Emptied before completing, so that a waiter that resumes and waits again after
            // another hide gets a fresh Completer.
            if (now && m_back)
                std::exchange(m_back, std::nullopt)->complete();
            Q_EMIT changed(now);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace dadav
