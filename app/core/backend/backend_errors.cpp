// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/backend_errors.h"

namespace dadav {

PostgrestException::PostgrestException(QString message, QString code, QString details, QString hint,
                                       int status)
    : BackendException(message.toStdString() +
                       (code.isEmpty() ? std::string() : " (" + code.toStdString() + ")"))
    , m_message(std::move(message))
    , m_code(std::move(code))
    , m_details(std::move(details))
    , m_hint(std::move(hint))
    , m_status(status) {}

AuthException::AuthException(QString message, int status, QString code)
    : BackendException(message.toStdString())
    , m_message(std::move(message))
    , m_status(status)
    , m_code(std::move(code)) {}

StorageException::StorageException(QString message, int status, QString code)
    : BackendException(message.toStdString())
    , m_message(std::move(message))
    , m_status(status)
    , m_code(std::move(code)) {}

} // namespace dadav
