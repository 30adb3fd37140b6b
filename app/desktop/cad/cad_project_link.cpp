// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/cad_project_link.h"

#include <QRegularExpression>

namespace dadav {

namespace {

const QRegularExpression& drawingIdPattern() {
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-8][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$"));
    return pattern;
}

const QString kOpenDrawing = QStringLiteral("--open-drawing");
const QString kOpenDrawingEq = QStringLiteral("--open-drawing=");

} // namespace

bool isCadDrawingId(const std::optional<QString>& text) {
    return text && drawingIdPattern().match(*text).hasMatch();
}

std::optional<QString> cadDrawingIdFromLink(const QUrl& link, const QString& siteHost) {
    // The encoded path: an escaped character anywhere means the link is not one of ours.
    const QString path = link.path(QUrl::FullyEncoded);
    if (path.contains(u'%') || !link.userInfo().isEmpty())
        return std::nullopt;
    QStringList segments = path.split(u'/', Qt::SkipEmptyParts);

    const QString scheme = link.scheme().toLower();
    if (scheme == QStringLiteral("https")) {
        if (siteHost.isEmpty() || link.host().toLower() != siteHost.toLower())
            return std::nullopt;
    } else if (scheme == QStringLiteral("dadav")) {
        // In dadav://desktop/cad/drawings/<id> the host is the first segment, even when empty.
        segments.prepend(link.host());
    } else {
        return std::nullopt;
    }

    QStringList rest;
    if (segments.size() == 4 && segments[0] == QStringLiteral("desktop") &&
        segments[1] == QStringLiteral("cad"))
        rest = segments.mid(2);
    else if (segments.size() == 3 && segments[0] == QStringLiteral("sketch-to-cad"))
        rest = segments.mid(1);
    else
        return std::nullopt;

    if (rest[0] != QStringLiteral("drawings") || !isCadDrawingId(rest[1]))
        return std::nullopt;
    return rest[1].toLower();
}

std::optional<QString> cadDrawingIdFromArguments(const QStringList& arguments, const QString& siteHost) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        std::optional<QString> candidate;
        if (argument == kOpenDrawing) {
            if (i + 1 < arguments.size())
                candidate = arguments[i + 1];
        } else if (argument.startsWith(kOpenDrawingEq)) {
            candidate = argument.mid(kOpenDrawingEq.size());
        }
        if (isCadDrawingId(candidate))
            return candidate->toLower();
        const QUrl asLink(argument, QUrl::TolerantMode);
        if (!asLink.isValid())
            continue;
        if (auto id = cadDrawingIdFromLink(asLink, siteHost))
            return id;
    }
    return std::nullopt;
}

std::optional<QString> cadDrawingIdOfWorkspacePath(const QString& path) {
    const QStringList parts = path.split(u'/');
    if (parts.size() != 5 || !parts[0].isEmpty() || parts[1] != QStringLiteral("desktop") ||
        parts[2] != QStringLiteral("cad") || parts[3] != QStringLiteral("drawings") ||
        !isCadDrawingId(parts[4]))
        return std::nullopt;
    return parts[4].toLower();
}

QCoro::Task<CadInitialLaunch> resolveCadInitialLaunch(QStringList arguments, InitialLinkLookup initialLink,
                                                      QString siteHost) {
    CadInitialLaunch result;
    try {
        result.link = co_await initialLink();
    } catch (...) {
        result.link.reset();
        result.initialLinkFailed = true;
    }
    if (!result.link)
        result.drawingId = cadDrawingIdFromArguments(arguments, siteHost);
    co_return result;
}

} // namespace dadav
