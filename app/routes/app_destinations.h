// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rules for where the app may send a member: which requested destinations ride through a gate
// (`safeAppDestination`), the gate's location with its `next`, the admin gate, the legacy paths and
// links of the maker's web site that open inside the app.

#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace dadav {

class Router;

// The legacy paths and the paths that replaced them, in the order their routes are tried.
struct LegacyPath {
    QString legacy;
    QString canonical;
};
[[nodiscard]] const QList<LegacyPath>& legacyPaths();

// `text` unchanged when it is a safe destination inside the app, else none: a path of a route the
// app knows, with no scheme, host, backslash, encoded slash, dot segment, control character or
// malformed escape, and none of the entry pages (root, "/start", "/landing", "/login",
// "/welcome", "/banned" and what lies below the last five).
[[nodiscard]] std::optional<QString> safeAppDestination(const std::optional<QString>& text);

// The gate path with `next` set to the whole location when it is safe, else the gate path alone.
[[nodiscard]] QString gateLocation(const QString& gate, const QString& location);

// "/vault" for a member without the admin role on "/admin" or below it; otherwise none.
[[nodiscard]] std::optional<QString> adminRouteRedirect(const QString& path, const QString& role);

// `location` with a legacy path replaced by its canonical one, query and fragment kept.
[[nodiscard]] QString canonicalAppDestination(const QString& location);

// Opens `uri` inside the app when it is a link to `siteHost` (or a subdomain) whose path a route
// knows; false when the caller must open it elsewhere.
bool goIfInternalLink(Router& router, const QUrl& uri, const QString& siteHost);

} // namespace dadav
