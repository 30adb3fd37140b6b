// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace dadav {

class BackendException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The configuration names no usable backend project (no http(s) address with a host, or no
// anonymous key). Start-up logs it and goes on signed out.
class BackendNotConfiguredError final : public BackendException {
public:
    explicit BackendNotConfiguredError(const std::string& what = "Backend not configured.")
        : BackendException(what) {}
};

// A refusal of the tables and procedures endpoint. `code` is a SQLSTATE ("23505"), a code of the
// REST layer ("PGRST116", "PGRST204") or, when the body carried none, the HTTP status as text ("406").
class PostgrestException : public BackendException {
public:
    PostgrestException(QString message, QString code, QString details = {}, QString hint = {},
                       int status = 0);
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] const QString& code() const { return m_code; }
    [[nodiscard]] const QString& details() const { return m_details; }
    [[nodiscard]] const QString& hint() const { return m_hint; }
    [[nodiscard]] int status() const { return m_status; }

private:
    QString m_message;
    QString m_code;
    QString m_details;
    QString m_hint;
    int m_status;
};

// A refusal of an endpoint that answers with a message, the HTTP status and the service's own error
// code (empty when it gave none).
class BackendServiceException : public BackendException {
public:
    BackendServiceException(QString message, int status = 0, QString code = {});
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] int status() const { return m_status; }
    [[nodiscard]] const QString& code() const { return m_code; }

private:
    QString m_message;
    int m_status;
    QString m_code;
};

// A refusal of the sign-in endpoints (bad code, expired session, rate limit).
class AuthException : public BackendServiceException {
public:
    using BackendServiceException::BackendServiceException;
};

// A refusal of the storage endpoints (missing object, duplicate, not allowed).
class StorageException : public BackendServiceException {
public:
    using BackendServiceException::BackendServiceException;
};

// A channel of the realtime endpoint could not be joined or its connection failed.
class RealtimeException : public BackendException {
public:
    explicit RealtimeException(QString message)
        : BackendException(message.toStdString())
        , m_message(std::move(message)) {}
    [[nodiscard]] const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The failure types built from a refusing answer of each endpoint. A body that is not the endpoint's
// JSON error shape still gives a failure: its code is the status as text and its message
// "Request failed (<status>).".
[[nodiscard]] PostgrestException postgrestErrorFromResponse(int status, const QByteArray& body);
[[nodiscard]] AuthException authErrorFromResponse(int status, const QByteArray& body);
[[nodiscard]] StorageException storageErrorFromResponse(int status, const QByteArray& body);

} // namespace dadav
