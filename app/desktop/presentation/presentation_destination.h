// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace dadav {

// A studio link that a presentation window can show: the window's kind, the show's token and the
// label the streamer sees on the button that opens it.
struct PresentationDestination {
    QString kind;
    QString token;
    QString label;

    // The destination of a presentation link on the web site at `siteBase`: two path segments, the
    // output ("live", "spin", "draw", "numbers", "rank", "board", "wall", "vs") and the token, on
    // the site's origin, without user information, query or fragment. None for any other address.
    [[nodiscard]] static std::optional<PresentationDestination> fromUrl(const QString& url,
                                                                        const QUrl& siteBase);
    // The same against this build's web site (AppConfig's site address).
    [[nodiscard]] static std::optional<PresentationDestination> fromUrl(const QString& url);

    // The token of the first of `links` that is this kind's audience link ("vote" for tier boards,
    // "carry" for carry walls, "versus" for this-or-that shows) on the site at `siteBase`. None for
    // the other kinds and when no link fits.
    [[nodiscard]] std::optional<QString> audienceToken(const QStringList& links, const QUrl& siteBase) const;
    [[nodiscard]] std::optional<QString> audienceToken(const QStringList& links) const;

    friend bool operator==(const PresentationDestination&, const PresentationDestination&) = default;
};

} // namespace dadav
