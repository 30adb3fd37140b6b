// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/contribution_upload.h"

#include "core/media/member_media.h"

#include <QRegularExpression>

namespace dadav {

namespace {

// Decides in two stages whether a cover address is a member's own upload. An address that
// privateMediaPath resolves is settled at once by whether its path holds a segment spelled exactly
// "mirrored". Any other address must start with the public bucket prefix built on the backend's
// https origin, then pass a shape check and a check of each segment.
bool hasMirroredSegment(const QString& path) {
    return path.split(u'/').contains(QStringLiteral("mirrored"));
}

// The backend's origin when its address is a plain https origin; none otherwise.
std::optional<QString> httpsOrigin(const QUrl& base) {
    if (!base.isValid() || base.scheme().toLower() != QStringLiteral("https") || base.host().isEmpty() ||
        !base.userInfo().isEmpty() || base.hasQuery() || base.hasFragment() ||
        !(base.path().isEmpty() || base.path() == QStringLiteral("/")))
        return std::nullopt;
    return base.adjusted(QUrl::RemovePath).toString(QUrl::FullyEncoded);
}

} // namespace

bool isContributionUpload(const std::optional<QString>& address, const QUrl& backendBase) {
    if (!address || address->isEmpty())
        return false;
    if (const auto path = privateMediaPath(*address, backendBase))
        return !hasMirroredSegment(*path);
    const auto origin = httpsOrigin(backendBase);
    if (!origin)
        return false;
    const QString prefix = *origin + QStringLiteral("/storage/v1/object/public/knife-covers/");
    if (!address->startsWith(prefix))
        return false;
    const QString rest = address->mid(prefix.size());
    static const QRegularExpression shape(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}/[a-zA-Z0-9._/-]+$"));
    if (!shape.match(rest).hasMatch() || rest.contains(QStringLiteral("//")) || rest.endsWith(u'/'))
        return false;
    // The shape admits dots, so a member folder followed by "/a/../b.jpg" matches it and is
    // refused only here.
    for (const QString& segment : rest.split(u'/'))
        if (segment == u'.' || segment == QStringLiteral("..") || segment == QStringLiteral("mirrored"))
            return false;
    return true;
}

} // namespace dadav
