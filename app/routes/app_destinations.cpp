// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/app_destinations.h"

#include "core/router/router.h"
#include "routes/app_routes.h"

#include <QStringDecoder>

namespace dadav {

namespace {

// Decides where a location or link may lead inside the app, working on plain strings and the app's
// route patterns. safeAppDestination checks the raw text, then the path decoded once, then the
// known routes, and gives none at the first check that fails. gateLocation builds on that verdict
// to add a next parameter, while goIfInternalLink swaps a legacy path for its canonical one before
// it asks the router. The tables are built once and never change; only goIfInternalLink acts on
// anything, by moving the router it is given.
bool hasControl(QStringView text, bool refuseDelete) {
    for (const QChar c : text) {
        if (c.unicode() < 32 || (refuseDelete && c.unicode() == 127))
            return true;
    }
    return false;
}

// The digit's value from 0 to 15, or -1 for any other character, which the caller takes as a
// malformed escape.
int hexValue(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

// The path decoded once; none for a malformed escape, bytes that are not UTF-8, or an encoded "/"
// or "\" (which would give the path another shape than it shows).
std::optional<QString> strictlyDecodedPath(QStringView path) {
    // Bytes are gathered first and decoded together, because one character can span several
    // escapes: "%C3%A9" is two bytes that mean something only as a pair.
    QByteArray bytes;
    bytes.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        if (c != QLatin1Char('%')) {
            bytes += QString(c).toUtf8();
            continue;
        }
        // Both digits must exist before they are read. In "/vault/%4" the "%" is at index 7 of 9
        // characters, and 7 + 2 >= 9 ends it here.
        if (i + 2 >= path.size())
            return std::nullopt;
        const int high = hexValue(path[i + 1]);
        const int low = hexValue(path[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '/' || byte == '\\')
            return std::nullopt;
        bytes += byte;
        // Skips the two digits; the loop's own step then passes the "%".
        i += 2;
    }
    // Stateless, so that a sequence cut short at the end, such as a lone "%C3", counts as an error
    // instead of being held for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Converting to QString is what runs the decoder, so hasError() has to be asked after this
    // line.
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// Expects a path without trailing slashes; the root then arrives empty and is refused by the first
// test.
bool isRefused(const QString& path) {
    static const QString kRefused[] = {QStringLiteral("/start"), QStringLiteral("/landing"),
                                       QStringLiteral("/login"), QStringLiteral("/welcome"),
                                       QStringLiteral("/banned")};
    if (path.isEmpty() || path == QStringLiteral("/"))
        return true;
    for (const auto& refused : kRefused) {
        if (path == refused)
            return true;
        // The added slash limits this to paths below the page, so "/loginx" is not caught by
        // "/login". "/start" is compared whole only.
        if (refused != QStringLiteral("/start") && path.startsWith(refused + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace

// Entries match whole paths, not prefixes, which is why "/settings/comparison" has a line beside
// "/settings".
const QList<LegacyPath>& legacyPaths() {
    static const QList<LegacyPath> paths{
        {QStringLiteral("/wheel"), QStringLiteral("/on-air/wheel")},
        {QStringLiteral("/tiers"), QStringLiteral("/on-air/tiers")},
        {QStringLiteral("/carry"), QStringLiteral("/on-air/carry")},
        {QStringLiteral("/versus"), QStringLiteral("/on-air/versus")},
        {QStringLiteral("/watch"), QStringLiteral("/market/watch")},
        {QStringLiteral("/carry-feed"), QStringLiteral("/community/carry-feed")},
        {QStringLiteral("/settings"), QStringLiteral("/profile/settings")},
        {QStringLiteral("/settings/comparison"), QStringLiteral("/profile/settings/comparison")},
        {QStringLiteral("/tutorials"), QStringLiteral("/profile/tutorials")},
        {QStringLiteral("/support"), QStringLiteral("/profile/settings/support")},
    };
    return paths;
}

std::optional<QString> safeAppDestination(const std::optional<QString>& text) {
    // The control check lets DEL through in the raw text; in a path it is caught by the second
    // check, after decoding.
    if (!text || !text->startsWith(QLatin1Char('/')) || text->startsWith(QStringLiteral("//")) ||
        text->contains(QLatin1Char('\\')) || hasControl(*text, false))
        return std::nullopt;
    const QUrl parsed(*text, QUrl::StrictMode);
    if (!parsed.isValid() || !parsed.scheme().isEmpty() || !parsed.authority().isEmpty())
        return std::nullopt;
    const RouteLocation location = RouteLocation::parse(*text);
    const auto decoded = strictlyDecodedPath(location.path);
    // Asked again of the decoded path, since an escape hides a character from the raw checks:
    // "/x%0Ay" holds a line feed only once decoded.
    if (!decoded || decoded->startsWith(QStringLiteral("//")) || decoded->contains(QLatin1Char('\\')) ||
        hasControl(*decoded, true))
        return std::nullopt;
    // No dot segment at all: a destination names its page the one way the app writes it.
    for (const auto segment : QStringView(*decoded).split(QLatin1Char('/'))) {
        if (segment == u"." || segment == u"..")
            return std::nullopt;
    }
    // A copy for comparison only: "/login/" becomes "/login" and "/" becomes empty, so a trailing
    // slash does not get an entry page past isRefused().
    QString normalised = *decoded;
    while (normalised.endsWith(QLatin1Char('/')))
        normalised.chop(1);
    if (normalised.contains(QStringLiteral("//")) || isRefused(normalised))
        return std::nullopt;
    // Only a page the app has rides through a gate.
    if (!appRoutePatterns().match(RouteLocation::parse(location.path)))
        return std::nullopt;
    return text;
}

QString gateLocation(const QString& gate, const QString& location) {
    if (!safeAppDestination(location))
        return gate;
    // The location is encoded whole, so its own "?" and "&" stay inside next:
    // "/vault/7?tab=photos" becomes "%2Fvault%2F7%3Ftab%3Dphotos".
    return gate + QStringLiteral("?next=") + encodeQueryComponent(location);
}

std::optional<QString> adminRouteRedirect(const QString& path, const QString& role) {
    // The slash in the prefix leaves "/administrator" alone, as only "/admin" itself and paths
    // below it are gated.
    if (path != QStringLiteral("/admin") && !path.startsWith(QStringLiteral("/admin/")))
        return std::nullopt;
    if (role == QStringLiteral("admin"))
        return std::nullopt;
    return QStringLiteral("/vault");
}

QString canonicalAppDestination(const QString& location) {
    const RouteLocation parsed = RouteLocation::parse(location);
    for (const auto& entry : legacyPaths()) {
        // The comparison is exact, so "/Watch" and "/watch/" come back unchanged.
        if (parsed.path != entry.legacy)
            continue;
        QString canonical = entry.canonical;
        if (parsed.query)
            canonical += QLatin1Char('?') + *parsed.query;
        if (parsed.fragment)
            canonical += QLatin1Char('#') + *parsed.fragment;
        return canonical;
    }
    return location;
}

bool goIfInternalLink(Router& router, const QUrl& uri, const QString& siteHost) {
    const QString host = uri.host().toLower();
    const QString site = siteHost.toLower();
    if (site.isEmpty() || (host != site && !host.endsWith(QLatin1Char('.') + site)))
        return false;
    // The parts stay encoded because the location is parsed again as text: a decoded "%3F" in the
    // path would begin a query.
    QString location = uri.path(QUrl::FullyEncoded);
    if (location.isEmpty())
        location = QStringLiteral("/");
    if (uri.hasQuery())
        location += QLatin1Char('?') + uri.query(QUrl::FullyEncoded);
    if (uri.hasFragment())
        location += QLatin1Char('#') + uri.fragment(QUrl::FullyEncoded);
    // Done before the match, so that an old link such as "/settings?x=1" opens
    // "/profile/settings?x=1" directly.
    location = canonicalAppDestination(location);
    // Matching first leaves the router where it was when false goes back to the caller.
    if (!router.match(location))
        return false;
    router.go(location);
    return true;
}

} // namespace dadav
