// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/safe_app_destination.h"

#include <QDir>
#include <QUrl>

#include <algorithm>

namespace dadav {

// Judges a destination in stages: the raw text, then the parsed URL, then the decoded and resolved
// path. The order matters, because "/a/../login?x=1" passes the text checks and shows itself as
// "/login" only once resolved. The path alone is rewritten for the result.
std::optional<QString> safeAppDestination(const std::optional<QString>& destination) {
    if (!destination || !destination->startsWith(u'/') || destination->startsWith(QStringLiteral("//")))
        return std::nullopt;
    const bool unsafeCharacter = std::any_of(destination->cbegin(), destination->cend(), [](QChar c) {
        return c == u'\\' || c.category() == QChar::Other_Control;
    });
    if (unsafeCharacter)
        return std::nullopt;
    const QUrl url(*destination, QUrl::StrictMode);
    if (!url.isValid() || !url.scheme().isEmpty() || !url.authority().isEmpty())
        return std::nullopt;
    // Decoded, so that "/%2Flogin" and "/%2e%2e/login" are judged by what they name.
    const QString decoded = url.path(QUrl::FullyDecoded);
    // An encoded backslash, "%5C", appears only after decoding, so the raw check above cannot see
    // it.
    if (decoded.contains(u'\\'))
        return std::nullopt;
    const QString path = QDir::cleanPath(decoded);
    if (!path.startsWith(u'/') || path.startsWith(QStringLiteral("//")) || path == u"/.." ||
        path.startsWith(QStringLiteral("/../")))
        return std::nullopt;
    static const QString gates[] = {QStringLiteral("/login"), QStringLiteral("/landing"),
                                    QStringLiteral("/welcome"), QStringLiteral("/banned"),
                                    QStringLiteral("/start")};
    for (const QString& gate : gates) {
        // The added slash makes whole segments match: "/login/x" is refused, "/loginhelp" is not.
        if (path == gate || path.startsWith(gate + u'/'))
            return std::nullopt;
    }
    QUrl cleaned = url;
    // DecodedMode takes the path literally, so a percent sign in it is encoded again.
    cleaned.setPath(path, QUrl::DecodedMode);
    return cleaned.toString(QUrl::FullyEncoded);
}

} // namespace dadav
