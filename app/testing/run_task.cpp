// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace dadav::test {

bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    // The wait below sleeps until an event comes; the tick bounds it, so that the deadline and a
    // condition that turns without an event here (work on another thread) are seen within 5 ms. A
    // time-bounded processEvents would not sleep at all: it drops WaitForMoreEvents and returns as
    // soon as nothing is pending, and the loop around it would spin a core.
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void drainEvents(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace dadav::test
