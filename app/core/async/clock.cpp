// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/async/clock.h"

#include "core/async/future.h"

#include <QTimer>

#include <memory>

namespace dadav {

namespace {

// Provides the system clock, cancellable sleeps and the current UTC day. Waits run on Qt timers,
// whose intervals are whole milliseconds: durations are rounded up so that a wait is not cut short
// (1.2 ms becomes 2 ms), and negative ones become zero. Both forms of sleepUnless() let the sleep
// and `stop` settle one shared Completer and report true only if the time passed without a stop.
std::chrono::milliseconds timerInterval(Clock::Duration duration) {
    return std::chrono::ceil<std::chrono::milliseconds>(std::max(duration, Clock::Duration::zero()));
}

QCoro::Task<void> completeWhenSlept(QCoro::Task<void> sleeping, Completer<bool> done) {
    co_await std::move(sleeping);
    done.complete(true);
}

class SystemClock final : public Clock {
public:
    Timestamp nowUtc() const override {
        return Timestamp(
            std::chrono::duration_cast<Duration>(std::chrono::system_clock::now().time_since_epoch()));
    }

    Duration monotonic() const override {
        return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
    }

    QCoro::Task<void> sleep(Duration duration) override {
        Completer<void> done;
        QTimer::singleShot(timerInterval(duration), Qt::PreciseTimer, [done]() mutable { done.complete(); });
        co_await done.future();
    }

    // The timer lives only as long as the wait: thousands of time limits whose work finished first
    // would otherwise stay registered with the event loop, and every timer operation slows with them.
    QCoro::Task<bool> sleepUnless(Duration duration, SharedFuture<void> stop) override {
        if (stop.isReady())
            co_return false;
        Completer<bool> done;
        const auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer.get(), &QTimer::timeout, [done]() mutable { done.complete(true); });
        stop.onSettled([done]() mutable { done.complete(false); });
        timer->start(timerInterval(duration));
        const SharedFuture<bool> outcome = done.future();
        const bool passed = co_await outcome;
        // `stop` may settle after the timer fired but before this coroutine resumes; checking
        // again lets the stop win.
        co_return passed && !stop.isReady();
    }
};

} // namespace

// The general form for clocks that define only sleep(). A stop ends the wait but not the sleep,
// which runs on to its end with its own copy of `done`.
QCoro::Task<bool> Clock::sleepUnless(Duration duration, SharedFuture<void> stop) {
    if (stop.isReady())
        co_return false;
    Completer<bool> done;
    stop.onSettled([done]() mutable { done.complete(false); });
    (void)completeWhenSlept(sleep(duration), done);
    const SharedFuture<bool> outcome = done.future();
    const bool passed = co_await outcome;
    co_return passed && !stop.isReady();
}

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

// The first ten characters of the ISO text are the date, YYYY-MM-DD. It is the UTC day, which can
// differ from the local one.
QString utcToday(const Clock& clock) {
    return clock.nowUtc().toIsoString(Timestamp::Precision::Millis).left(10);
}

} // namespace dadav
