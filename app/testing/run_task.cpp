// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace dadav::test {

bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    // The loop sleeps until an event comes, as the app's does (the timed processEvents() never
    // waits, so alone it spun a core); the tick bounds how late a change made without an event,
    // on another thread, is seen, and how far the limit is overrun.
    QTimer tick;
    tick.setInterval(5);
    tick.start();
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Then what that set off, posted on the way, before `done` is asked again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
