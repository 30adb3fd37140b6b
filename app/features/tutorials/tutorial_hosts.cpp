// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/tutorials/tutorial_hosts.h"

#include "core/config/app_config.h"

namespace dadav {

QUrl tutorialSiteOrigin() {
    QUrl site(AppConfig::current().siteUrl, QUrl::StrictMode);
    site.setPath(QString());
    site.setQuery(QString());
    site.setFragment(QString());
    return site;
}

QString tutorialWatchHost() {
    return QStringLiteral("www.youtube.com");
}

QString tutorialThumbnailHost() {
    return QStringLiteral("i.ytimg.com");
}

QString tutorialEmbedOrigin() {
    return QStringLiteral("https://www.youtube-nocookie.com");
}

QUrl tutorialSiteAddress(const QString& path) {
    return tutorialSiteOrigin().resolved(QUrl(path));
}

QUrl tutorialThumbnailAddress(const QString& videoId) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(tutorialThumbnailHost());
    url.setPath(QStringLiteral("/vi/") + videoId + QStringLiteral("/hqdefault.jpg"));
    return url;
}

} // namespace dadav
