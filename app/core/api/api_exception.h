// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <stdexcept>

namespace dadav {

// The one failure of a web-API call. `status` is 0 when no answer arrived; `error` is the server's
// code ("request_failed" when it gave none, "network" for transport failures, "answer_too_large"
// for an answer past its size cap); `message` is the
// sentence for the member; `body` is the answer when it was a JSON object.
class ApiException : public std::runtime_error {
public:
    ApiException(int status, QString error, QString message, std::optional<Json> body = std::nullopt);

    [[nodiscard]] int status() const { return m_status; }
    [[nodiscard]] const QString& error() const { return m_error; }
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] const std::optional<Json>& body() const { return m_body; }

private:
    int m_status;
    QString m_error;
    QString m_message;
    std::optional<Json> m_body;
};

// The sentence of a refusal whose answer carried no message of its own: "Request failed (<status>).".
[[nodiscard]] QString requestFailedMessage(int status);

// Raised by the request guard before anything is sent.
class ApiAccountGuardException final : public ApiException {
public:
    [[nodiscard]] static ApiAccountGuardException accountChanged();
    // The same refusal in the words of one flow ("Reopen identification ...").
    [[nodiscard]] static ApiAccountGuardException accountChanged(QString message);
    [[nodiscard]] static ApiAccountGuardException invalidApiOrigin();

private:
    using ApiException::ApiException;
};

} // namespace dadav
