// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crash/crash_report_dsn.h"

#include <QStringList>

namespace dadav::crash {

std::optional<CrashReportDsn> CrashReportDsn::parse(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty() ||
        url.userName().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    QStringList segments = url.path().split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return std::nullopt;
    CrashReportDsn dsn;
    dsn.m_projectId = segments.takeLast();
    dsn.m_publicKey = url.userName();
    dsn.m_base.setScheme(scheme);
    dsn.m_base.setHost(url.host());
    dsn.m_base.setPort(url.port());
    dsn.m_base.setPath(segments.isEmpty() ? QString() : u'/' + segments.join(u'/'));
    return dsn;
}

QUrl CrashReportDsn::envelopeUrl() const {
    QUrl url = m_base;
    url.setPath(m_base.path() + QStringLiteral("/api/") + m_projectId + QStringLiteral("/envelope/"));
    return url;
}

QByteArray CrashReportDsn::authHeader(const QString& client) const {
    return QByteArrayLiteral("Sentry sentry_version=7, sentry_client=") + client.toUtf8() +
           QByteArrayLiteral(", sentry_key=") + m_publicKey.toUtf8();
}

} // namespace dadav::crash
