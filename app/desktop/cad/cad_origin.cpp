// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/cad_origin.h"

#include "core/config/app_config.h"
#include "core/errors/errors.h"
#include "desktop/cad/cad_project_link.h"

namespace dadav {

namespace {

constexpr int kHttpsPort = 443;
constexpr QStringView kDrawingsPrefix = u"/desktop/cad/drawings/";

} // namespace

CadOrigin::CadOrigin()
    : CadOrigin(QUrl(AppConfig::current().siteUrl, QUrl::StrictMode)) {}

CadOrigin::CadOrigin(const QUrl& site) {
    const QString path = site.path(QUrl::FullyEncoded);
    if (!site.isValid() || site.scheme() != QLatin1String("https") || site.host().isEmpty() ||
        !site.userInfo().isEmpty() || !(path.isEmpty() || path == QLatin1String("/")) || site.hasQuery() ||
        site.hasFragment())
        throw FormatError("Sketch to CAD needs a secure DADAV origin.");
    m_site.setScheme(site.scheme());
    m_site.setHost(site.host());
    if (site.port(kHttpsPort) != kHttpsPort)
        m_site.setPort(site.port());
}

QString CadOrigin::origin() const {
    return m_site.toString(QUrl::FullyEncoded);
}

QUrl CadOrigin::at(const QString& path) const {
    QUrl url = m_site;
    url.setPath(path);
    return url;
}

QUrl CadOrigin::workspace() const {
    return at(QStringLiteral("/desktop/cad"));
}

QUrl CadOrigin::drawing(const QString& drawingId) const {
    if (!isCadDrawingId(drawingId))
        throw FormatError("Invalid drawing.");
    return at(kDrawingsPrefix.toString() + drawingId.toLower());
}

bool CadOrigin::sameOrigin(const QUrl& url) const {
    return url.isValid() && url.scheme() == m_site.scheme() && url.host() == m_site.host() &&
           url.port(kHttpsPort) == m_site.port(kHttpsPort) && url.userInfo().isEmpty();
}

bool CadOrigin::isWorkspace(const QUrl& url) const {
    if (!sameOrigin(url))
        return false;
    // Encoded, so that an escaped "/" or letter never passes for a workspace path.
    const QString path = url.path(QUrl::FullyEncoded);
    if (path == QLatin1String("/desktop/cad") || path == QLatin1String("/desktop/cad/library") ||
        path == QLatin1String("/desktop/cad/connect"))
        return true;
    return path.startsWith(kDrawingsPrefix) && isCadDrawingId(path.mid(kDrawingsPrefix.size()));
}

} // namespace dadav
