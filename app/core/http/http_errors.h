// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <stdexcept>
#include <string>

namespace dadav {

// Every failure of an HTTP exchange of our own client is one of these.
class HttpException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server answered with a status outside 2xx (or a redirect that was not followed).
class HttpStatusException : public HttpException {
public:
    HttpStatusException(int status, QByteArray body, QUrl url);
    [[nodiscard]] int status() const { return m_status; }
    [[nodiscard]] const QByteArray& body() const { return m_body; }
    [[nodiscard]] const QUrl& url() const { return m_url; }

private:
    int m_status;
    QByteArray m_body;
    QUrl m_url;
};

// The connection could not be made or broke (no network, refused, reset, TLS failure).
class HttpSocketException : public HttpException {
public:
    HttpSocketException(int networkError, const QString& message);
    // The QNetworkReply::NetworkError value.
    [[nodiscard]] int networkError() const { return m_networkError; }

private:
    int m_networkError;
};

// No connection within the connect time-out, or no data within the receive time-out.
class HttpTimeoutException : public HttpException {
public:
    enum class Phase { Connect, Receive };
    explicit HttpTimeoutException(Phase phase);
    [[nodiscard]] Phase phase() const { return m_phase; }

private:
    Phase m_phase;
};

// The answer's body passed the request's size cap; the transfer was stopped there.
class HttpAnswerTooLargeException : public HttpException {
public:
    explicit HttpAnswerTooLargeException(qint64 limit);
    [[nodiscard]] qint64 limit() const { return m_limit; }

private:
    qint64 m_limit;
};

// The request was cancelled by its caller.
class HttpCancelledException : public HttpException {
public:
    explicit HttpCancelledException(QString reason);
    [[nodiscard]] const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

} // namespace dadav
