// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace dadav {

// The text with every token, key, e-mail address and phone number replaced by "[redacted]": signed
// web tokens, "Bearer ..." credentials, values of secret-named parameters and JSON members
// (access_token, refresh_token, apikey, token, code, code_verifier, auth_code, password, email, phone,
// state), and the token of a hand-off link "/p/<token>".
[[nodiscard]] QString redactForLog(const QString& text);
// An address for a log line: decoded, then redacted.
[[nodiscard]] QString redactUrlForLog(const QUrl& url);
// An address without its query, fragment and user information, redacted: for pages whose queries
// carry a sign-in's code and state, or whatever a page passes on (the embedded web view's).
[[nodiscard]] QString redactPageAddressForLog(const QUrl& url);

// Puts redactForLog in front of the process's message handler, so that no log line of any area can
// carry a secret. Idempotent.
void installRedactingMessageHandler();

} // namespace dadav
