// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace dadav::crash {

// The crash-report address "<scheme>://<public key>@<host>[:<port>][/<path>]/<project>". The key
// is public; a secret part, if one is ever given, is ignored and never sent.
class CrashReportDsn final {
public:
    // None unless the scheme is http or https, and key, host and project are present.
    [[nodiscard]] static std::optional<CrashReportDsn> parse(const QString& text);

    [[nodiscard]] const QString& publicKey() const { return m_publicKey; }
    [[nodiscard]] const QString& projectId() const { return m_projectId; }
    // "<scheme>://<host>[:<port>][/<path>]/api/<project>/envelope/"
    [[nodiscard]] QUrl envelopeUrl() const;
    // The value of "X-Sentry-Auth".
    [[nodiscard]] QByteArray authHeader(const QString& client) const;

private:
    QUrl m_base; // scheme, host, port and path prefix
    QString m_publicKey;
    QString m_projectId;
};

} // namespace dadav::crash
