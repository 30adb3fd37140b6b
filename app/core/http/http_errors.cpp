// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http/http_errors.h"

namespace dadav {

HttpStatusException::HttpStatusException(int status, QByteArray body, QUrl url)
    : HttpException("HTTP status " + std::to_string(status))
    , m_status(status)
    , m_body(std::move(body))
    , m_url(std::move(url)) {}

HttpSocketException::HttpSocketException(int networkError, const QString& message)
    : HttpException("Connection failed: " + message.toStdString())
    , m_networkError(networkError) {}

HttpTimeoutException::HttpTimeoutException(Phase phase)
    : HttpException(phase == Phase::Connect ? "Connection timed out" : "Receive timed out")
    , m_phase(phase) {}

HttpAnswerTooLargeException::HttpAnswerTooLargeException(qint64 limit)
    : HttpException("The answer is larger than " + std::to_string(limit) + " bytes")
    , m_limit(limit) {}

HttpCancelledException::HttpCancelledException(QString reason)
    : HttpException("Request cancelled: " + reason.toStdString())
    , m_reason(std::move(reason)) {}

} // namespace dadav
