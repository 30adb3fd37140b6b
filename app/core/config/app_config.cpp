// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/config/app_config.h"

#include "core/config/app_config_build.h"

#include <QUrl>

#include <algorithm>

namespace dadav {

AppConfig AppConfig::fromBuild() {
    return {
        .backendUrl = QStringLiteral(DADAV_BUILD_BACKEND_URL),
        .anonKey = QStringLiteral(DADAV_BUILD_ANON_KEY),
        .projectDomain = QStringLiteral(DADAV_BUILD_PROJECT_DOMAIN),
        .siteUrl = QStringLiteral(DADAV_BUILD_SITE_URL),
        .apiBase = QStringLiteral(DADAV_BUILD_API_BASE),
        .sentryDsn = QStringLiteral(DADAV_BUILD_SENTRY_DSN),
        .gravatarUrl = QStringLiteral(DADAV_BUILD_GRAVATAR_URL),
        .videoSiteUrl = QStringLiteral(DADAV_BUILD_VIDEO_SITE_URL),
        .videoImageUrl = QStringLiteral(DADAV_BUILD_VIDEO_IMAGE_URL),
        .videoEmbedOrigin = QStringLiteral(DADAV_BUILD_VIDEO_EMBED_ORIGIN),
        .giveawayMailAddress = QStringLiteral(DADAV_BUILD_GIVEAWAY_MAIL_ADDRESS),
        .giveawayMailBaseEntries =
            std::max(1, QStringLiteral(DADAV_BUILD_GIVEAWAY_MAIL_BASE_ENTRIES).toInt()),
    };
}

AppConfig AppConfig::overriddenBy(AppConfig base, const std::function<QString(const char* name)>& lookup) {
    const auto take = [&](QString& value, const char* name) {
        const QString given = lookup(name).trimmed();
        if (!given.isEmpty())
            value = given;
    };
    take(base.backendUrl, "DADAV_BACKEND_URL");
    take(base.anonKey, "DADAV_ANON_KEY");
    take(base.projectDomain, "DADAV_PROJECT_DOMAIN");
    take(base.siteUrl, "DADAV_SITE_URL");
    take(base.apiBase, "DADAV_API_BASE");
    take(base.sentryDsn, "DADAV_SENTRY_DSN");
    take(base.gravatarUrl, "DADAV_GRAVATAR_URL");
    take(base.videoSiteUrl, "DADAV_VIDEO_SITE_URL");
    take(base.videoImageUrl, "DADAV_VIDEO_IMAGE_URL");
    take(base.videoEmbedOrigin, "DADAV_VIDEO_EMBED_ORIGIN");
    take(base.giveawayMailAddress, "DADAV_GIVEAWAY_MAIL_ADDRESS");
    bool whole = false;
    const int entries = lookup("DADAV_GIVEAWAY_MAIL_BASE_ENTRIES").trimmed().toInt(&whole);
    if (whole && entries >= 1)
        base.giveawayMailBaseEntries = entries;
    return base;
}

AppConfig AppConfig::current() {
    return overriddenBy(fromBuild(), [](const char* name) { return qEnvironmentVariable(name); });
}

std::optional<QString> AppConfig::backendProblem() const {
    if (backendUrl.trimmed().isEmpty())
        return QStringLiteral("no backend address (DADAV_BACKEND_URL)");
    const QUrl url(backendUrl.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return QStringLiteral("the backend address (DADAV_BACKEND_URL) is not an http(s) address");
    if (anonKey.trimmed().isEmpty())
        return QStringLiteral("no anonymous key (DADAV_ANON_KEY)");
    return std::nullopt;
}

BackendConfig AppConfig::backendConfig() const {
    if (const auto problem = backendProblem())
        throw BackendNotConfiguredError("Backend not configured: " + problem->toStdString());
    BackendConfig config;
    config.url = QUrl(backendUrl.trimmed(), QUrl::StrictMode);
    config.anonKey = anonKey.trimmed();
    return config;
}

QString identiconAddress(const QString& base, const QString& hash, int size) {
    QString root = base.trimmed();
    while (root.endsWith(u'/'))
        root.chop(1);
    return root + QStringLiteral("/avatar/") + QString::fromLatin1(QUrl::toPercentEncoding(hash)) +
           QStringLiteral("?d=identicon&s=") + QString::number(size);
}

QString identiconAddress(const QString& hash) {
    static const QString base = AppConfig::current().gravatarUrl;
    return identiconAddress(base, hash);
}

} // namespace dadav
