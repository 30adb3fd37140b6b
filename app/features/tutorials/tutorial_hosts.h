// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

namespace dadav {

// Where the tutorials live: the maker's web site (the catalogue, its artwork, the player page) and
// the video platform's hosts. All come from the app's configuration.
[[nodiscard]] QUrl tutorialSiteOrigin();
// The host of the videos' watch pages.
[[nodiscard]] QString tutorialWatchHost();
// The host of the videos' thumbnails.
[[nodiscard]] QString tutorialThumbnailHost();
// The https origin of the privacy-enhanced player frame, to which the pause command is posted.
[[nodiscard]] QString tutorialEmbedOrigin();

// The site origin resolved with `path`.
[[nodiscard]] QUrl tutorialSiteAddress(const QString& path);
// The standard high-quality thumbnail of a video.
[[nodiscard]] QUrl tutorialThumbnailAddress(const QString& videoId);

} // namespace dadav
