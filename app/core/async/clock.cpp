// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/async/clock.h"

#include "core/async/future.h"

#include <QTimer>

namespace dadav {

namespace {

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
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(duration, Duration::zero()));
        QTimer::singleShot(ms, Qt::PreciseTimer, [done]() mutable { done.complete(); });
        co_await done.future();
    }
};

} // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

QString utcToday(const Clock& clock) {
    return clock.nowUtc().toIsoString(Timestamp::Precision::Millis).left(10);
}

} // namespace dadav
