// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

namespace dadav {

// Where the tutorials live: the maker's web site (the catalogue, its artwork, the player page) and
// the video platform's hosts. All come from the app's configuration.
[[nodiscard]] QUrl tutorialSiteOrigin();
// The video platform's web pages (the watch pages).
[[nodiscard]] QUrl tutorialWatchSite();
// The host of the videos' thumbnails.
[[nodiscard]] QUrl tutorialThumbnailSite();
// The origin of the privacy-enhanced player frame, to which the pause command is posted.
[[nodiscard]] QString tutorialEmbedOrigin();

// The site origin resolved with `path`.
[[nodiscard]] QUrl tutorialSiteAddress(const QString& path);
// The standard high-quality thumbnail of a video.
[[nodiscard]] QUrl tutorialThumbnailAddress(const QString& videoId);

} // namespace dadav
