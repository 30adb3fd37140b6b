// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/errors/ui_error_log.h"

#include <QStringList>

Q_LOGGING_CATEGORY(lcUi, "dadav.ui")

namespace dadav {

QString describeUiError(const std::exception_ptr& error, const QString& unknown) {
    if (!error)
        return unknown;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return unknown;
    }
}

void logUiError(const QString& area, const QString& error, const std::optional<QString>& stack) {
    qCDebug(lcUi).noquote() << area + QStringLiteral(": ") + error;
    if (!stack || stack->trimmed().isEmpty())
        return;
    // One log line per frame, indented under the failure, so that a grep for the area finds the
    // failure and the frames stay readable.
    for (const QString& frame : stack->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        qCDebug(lcUi).noquote() << QStringLiteral("    ") + frame.trimmed();
}

void logUiError(const QString& area, const std::exception_ptr& error, const std::optional<QString>& stack) {
    logUiError(area, describeUiError(error), stack);
}

} // namespace dadav
