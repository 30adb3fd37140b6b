// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/tutorials/tutorial_hosts.h"

#include "core/config/app_config.h"

namespace dadav {

// Turns the configured address strings into URLs, reading `AppConfig::current()` on each call.
// Strict parsing gives an invalid URL for a malformed string instead of a repaired one. The site
// loses its path, query and fragment, so catalogue and artwork paths resolve from its root.
QUrl tutorialSiteOrigin() {
    QUrl site(AppConfig::current().siteUrl, QUrl::StrictMode);
    site.setPath(QString());
    site.setQuery(QString());
    site.setFragment(QString());
    return site;
}

QUrl tutorialWatchSite() {
    return QUrl(AppConfig::current().videoSiteUrl, QUrl::StrictMode);
}

QUrl tutorialThumbnailSite() {
    return QUrl(AppConfig::current().videoImageUrl, QUrl::StrictMode);
}

QString tutorialEmbedOrigin() {
    return AppConfig::current().videoEmbedOrigin;
}

QUrl tutorialSiteAddress(const QString& path) {
    return tutorialSiteOrigin().resolved(QUrl(path));
}

// Replaces the configured path: the id "abc" gives "/vi/abc/hqdefault.jpg".
QUrl tutorialThumbnailAddress(const QString& videoId) {
    QUrl url = tutorialThumbnailSite();
    url.setPath(QStringLiteral("/vi/") + videoId + QStringLiteral("/hqdefault.jpg"));
    return url;
}

} // namespace dadav
