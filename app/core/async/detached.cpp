// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/async/detached.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcAsync, "dadav.async")

namespace dadav {

namespace {

QCoro::Task<void> guard(QCoro::Task<void> task, QString area) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qCWarning(lcAsync).noquote() << area << QStringLiteral(":") << QString::fromUtf8(e.what());
    } catch (...) {
        qCWarning(lcAsync).noquote() << area << QStringLiteral(": unknown error");
    }
}

} // namespace

void runDetached(QCoro::Task<void> task, QString area) {
    (void)guard(std::move(task), std::move(area));
}

} // namespace dadav
