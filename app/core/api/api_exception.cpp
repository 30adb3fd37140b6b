// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/api/api_exception.h"

namespace dadav {

// Builds the exceptions that web-API calls fail with; the guard's refusals are made by named
// factories with a fixed status and code. The base class is initialized first, so the what() text,
// such as "ApiException(404 not_found): No such knife.", is composed before `error` and `message`
// are moved into the members.
ApiException::ApiException(int status, QString error, QString message, std::optional<Json> body)
    : std::runtime_error(
          QStringLiteral("ApiException(%1 %2): %3").arg(status).arg(error, message).toStdString())
    , m_status(status)
    , m_error(std::move(error))
    , m_message(std::move(message))
    , m_body(std::move(body)) {}

QString requestFailedMessage(int status) {
    return QStringLiteral("Request failed (%1).").arg(status);
}

ApiAccountGuardException ApiAccountGuardException::accountChanged() {
    return ApiAccountGuardException(
        401, QStringLiteral("account_changed"),
        QStringLiteral("Your account changed. Reopen this action before trying again."));
}

// Only the sentence varies; status and code stay 401 "account_changed", so callers can recognize
// both forms alike.
ApiAccountGuardException ApiAccountGuardException::accountChanged(QString message) {
    return ApiAccountGuardException(401, QStringLiteral("account_changed"), std::move(message));
}

ApiAccountGuardException ApiAccountGuardException::invalidApiOrigin() {
    return ApiAccountGuardException(400, QStringLiteral("invalid_api_origin"),
                                    QStringLiteral("This action requires the DADAV API."));
}

} // namespace dadav
