// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <optional>

// Failures that screens and their controllers show or swallow ("dadav.ui"). Debug lines only:
// nothing is sent anywhere.
Q_DECLARE_LOGGING_CATEGORY(lcUi)

namespace dadav {

// The failure as one line of text: an exception's own text, `unknown` for anything else (a thrown
// non-exception, or no error at all).
[[nodiscard]] QString describeUiError(const std::exception_ptr& error,
                                      const QString& unknown = QStringLiteral("Unknown error"));

// Writes "<area>: <error>" to the debug log, followed by the stack's lines when one is given.
// Screens name the area as the member would see the step ("Remove friend failed").
void logUiError(const QString& area, const std::exception_ptr& error,
                const std::optional<QString>& stack = std::nullopt);
void logUiError(const QString& area, const QString& error,
                const std::optional<QString>& stack = std::nullopt);

} // namespace dadav
