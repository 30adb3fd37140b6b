// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/errors/failure_text.h"

#include "core/errors/errors.h"

#include <QException>

namespace dadav {

// The web-API failure writes its own form ("ApiException(<status> <error>): <message>") into
// what(), and the backend failures theirs, so only the generic kinds need a prefix. Looking at the
// kinds by type keeps this library free of the modules that raise them.
QString failureText(const std::exception& error) {
    // A failure inside a worker job reaches its awaiter wrapped, and the wrapper's what() is only
    // "std::exception": the text is the one of what the job threw.
    if (const auto* wrapped = dynamic_cast<const QUnhandledException*>(&error);
        wrapped && wrapped->exception())
        return failureText(wrapped->exception());
    const QString own = QString::fromUtf8(error.what());
    if (dynamic_cast<const StateError*>(&error))
        return QStringLiteral("Bad state: ") + own;
    if (dynamic_cast<const FormatError*>(&error))
        return QStringLiteral("Format error: ") + own;
    return own;
}

QString failureText(const std::exception_ptr& error) {
    if (!error)
        return QStringLiteral("Unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return failureText(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace dadav
