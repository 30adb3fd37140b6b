// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/presentation/presentation_destination.h"

#include "core/config/app_config.h"
#include "desktop/presentation/presentation_arguments.h"

#include <array>

namespace dadav {

namespace {

struct LinkOutput {
    QLatin1StringView segment;
    QLatin1StringView kind;
    QLatin1StringView label;
};

constexpr std::array kLinkOutputs{
    LinkOutput{QLatin1StringView("live"), QLatin1StringView("wheelOverlay"),
               QLatin1StringView("Wheel overlay")},
    LinkOutput{QLatin1StringView("spin"), QLatin1StringView("wheel"), QLatin1StringView("Full wheel")},
    LinkOutput{QLatin1StringView("draw"), QLatin1StringView("draw"), QLatin1StringView("Draw display")},
    LinkOutput{QLatin1StringView("numbers"), QLatin1StringView("numbers"), QLatin1StringView("Numbers game")},
    LinkOutput{QLatin1StringView("rank"), QLatin1StringView("tiers"), QLatin1StringView("Tier board")},
    LinkOutput{QLatin1StringView("board"), QLatin1StringView("tiers"), QLatin1StringView("Tier board")},
    LinkOutput{QLatin1StringView("wall"), QLatin1StringView("carry"), QLatin1StringView("Carry Wall")},
    LinkOutput{QLatin1StringView("vs"), QLatin1StringView("versus"), QLatin1StringView("This or That")},
};

bool isWebScheme(const QUrl& url) {
    return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
}

// The port an origin compares: the scheme's own when the address names none.
int originPort(const QUrl& url) {
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

struct SiteLink {
    QString output;
    QString token;
};

// The two path segments of a presentation or audience link on the site at `siteBase`, or none.
std::optional<SiteLink> siteLink(const QString& text, const QUrl& siteBase) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !siteBase.isValid())
        return std::nullopt;
    if (url.host().isEmpty() || siteBase.host().isEmpty() || !isWebScheme(url) || !isWebScheme(siteBase))
        return std::nullopt;
    if (url.scheme() != siteBase.scheme() || url.host() != siteBase.host() ||
        originPort(url) != originPort(siteBase))
        return std::nullopt;
    if (!url.userInfo().isEmpty() || url.hasFragment() || url.hasQuery())
        return std::nullopt;
    // Split before decoding, so that an encoded "/" stays inside its segment.
    const QStringList segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    // A path of two segments reads "/first/second": an empty text before the first slash.
    if (segments.size() != 3 || !segments[0].isEmpty())
        return std::nullopt;
    SiteLink link{QUrl::fromPercentEncoding(segments[1].toUtf8()),
                  QUrl::fromPercentEncoding(segments[2].toUtf8())};
    if (!isPresentationToken(link.token))
        return std::nullopt;
    return link;
}

std::optional<QLatin1StringView> audienceSegment(const QString& kind) {
    if (kind == QLatin1String("tiers"))
        return QLatin1StringView("vote");
    if (kind == QLatin1String("carry"))
        return QLatin1StringView("carry");
    if (kind == QLatin1String("versus"))
        return QLatin1StringView("versus");
    return std::nullopt;
}

QUrl configuredSite() {
    return QUrl(AppConfig::current().siteUrl, QUrl::StrictMode);
}

} // namespace

std::optional<PresentationDestination> PresentationDestination::fromUrl(const QString& url,
                                                                        const QUrl& siteBase) {
    const std::optional<SiteLink> link = siteLink(url, siteBase);
    if (!link)
        return std::nullopt;
    for (const LinkOutput& output : kLinkOutputs) {
        if (link->output == output.segment)
            return PresentationDestination{QString(output.kind), link->token, QString(output.label)};
    }
    return std::nullopt;
}

std::optional<PresentationDestination> PresentationDestination::fromUrl(const QString& url) {
    return fromUrl(url, configuredSite());
}

std::optional<QString> PresentationDestination::audienceToken(const QStringList& links,
                                                              const QUrl& siteBase) const {
    const std::optional<QLatin1StringView> segment = audienceSegment(kind);
    if (!segment)
        return std::nullopt;
    for (const QString& text : links) {
        if (const std::optional<SiteLink> link = siteLink(text, siteBase); link && link->output == *segment)
            return link->token;
    }
    return std::nullopt;
}

std::optional<QString> PresentationDestination::audienceToken(const QStringList& links) const {
    return audienceToken(links, configuredSite());
}

} // namespace dadav
