// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

#include <chrono>

namespace dadav {

// Where the backend project is and how the client behaves. The address and the anonymous key come
// from the build configuration (the local backend by default); tests point them anywhere.
struct BackendConfig {
    QUrl url;        // "https://<project>.example.co" or "http://127.0.0.1:54321"
    QString anonKey; // the public anonymous key
    bool autoRefreshToken = true;
    // How long before its expiry an access token is renewed.
    std::chrono::seconds refreshMargin{60};
    // Pauses between failed automatic renewals (the last one repeats).
    std::chrono::seconds refreshRetry{10};

    // "sb-" + the first label of the project's host + "-auth-token".
    [[nodiscard]] QString sessionKey() const;
    [[nodiscard]] QString codeVerifierKey() const { return sessionKey() + QStringLiteral("-code-verifier"); }
};

} // namespace dadav
