// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/backend/backend_config.h"
#include "core/backend/backend_errors.h"

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace dadav {

// Where this build talks to: the backend project, the web site, the web API and the crash-report
// service. Every value is public; none is a secret.
struct AppConfig {
    QString backendUrl;
    QString anonKey;
    // The domain under which the backend project's own host lies (its storage renders thumbnails).
    QString projectDomain;
    QString siteUrl;
    QString apiBase;
    QString sentryDsn;
    // The Gravatar service whose identicons stand in for members without an uploaded avatar.
    QString gravatarUrl;
    // The video site: its web pages (watch and channel links), its image host (video stills) and
    // the origin of its privacy-enhanced embedded player.
    QString videoSiteUrl;
    QString videoImageUrl;
    QString videoEmbedOrigin;
    // Where giveaway entries by mail go (empty: the official rules give it) and the base entries a
    // qualifying mailed request earns.
    QString giveawayMailAddress;
    int giveawayMailBaseEntries = 1;

    // The values the build was configured with (the local backend by default).
    [[nodiscard]] static AppConfig fromBuild();
    // `base` with every value for which `lookup` answers a non-empty text replaced by it. Names are
    // the build settings' own: "DADAV_BACKEND_URL", "DADAV_ANON_KEY", "DADAV_PROJECT_DOMAIN",
    // "DADAV_SITE_URL", "DADAV_API_BASE", "DADAV_SENTRY_DSN", "DADAV_GRAVATAR_URL",
    // "DADAV_VIDEO_SITE_URL", "DADAV_VIDEO_IMAGE_URL", "DADAV_VIDEO_EMBED_ORIGIN",
    // "DADAV_GIVEAWAY_MAIL_ADDRESS", "DADAV_GIVEAWAY_MAIL_BASE_ENTRIES" (a whole number from 1;
    // anything else keeps the base value).
    [[nodiscard]] static AppConfig overriddenBy(AppConfig base,
                                                const std::function<QString(const char* name)>& lookup);
    // The build's values overridden by the process environment.
    [[nodiscard]] static AppConfig current();

    // Why the backend values cannot be used, or none. Never quotes the key.
    [[nodiscard]] std::optional<QString> backendProblem() const;
    // The backend client's configuration. Throws BackendNotConfiguredError with backendProblem().
    [[nodiscard]] BackendConfig backendConfig() const;
};

// The identicon of an e-mail hash at the Gravatar service `base`: "/avatar/" and the hash as one
// percent-encoded path segment (it cannot reach past "/avatar/"), with "d=identicon&s=96" (or the
// given size).
[[nodiscard]] QString identiconAddress(const QString& base, const QString& hash, int size = 96);
// The same at this process's configured service (AppConfig::current(), read once).
[[nodiscard]] QString identiconAddress(const QString& hash);

} // namespace dadav
