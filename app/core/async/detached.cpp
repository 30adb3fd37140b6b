// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/async/detached.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcAsync, "dadav.async")

namespace dadav {

namespace {

DetachedFailureHandler& failureHandler() {
    static DetachedFailureHandler handler;
    return handler;
}

QCoro::Task<void> guard(QCoro::Task<void> task, QString area) {
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qCWarning(lcAsync).noquote() << area << QStringLiteral(":") << QString::fromUtf8(e.what());
        failure = std::current_exception();
    } catch (...) {
        qCWarning(lcAsync).noquote() << area << QStringLiteral(": unknown error");
        failure = std::current_exception();
    }
    // A copy: the handler may replace itself.
    if (failure)
        if (const DetachedFailureHandler handler = failureHandler())
            handler(failure, area);
}

} // namespace

void setDetachedFailureHandler(DetachedFailureHandler handler) {
    failureHandler() = std::move(handler);
}

void runDetached(QCoro::Task<void> task, QString area) {
    (void)guard(std::move(task), std::move(area));
}

} // namespace dadav
