// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/router/route_builders.h"

#include <QLoggingCategory>

namespace dadav::routes {

namespace {

// Makes Route values and the small readers that fill a page's arguments from a match. The
// factories run while a route table is written; the closures they return hold copies of their
// strings and run later, against a matched location. Query text and extras that are missing or do
// not fit come back as an empty QVariant, so a page sees one form of "nothing there".
Q_LOGGING_CATEGORY(lcRoutes, "dadav.routes")

// The text elements of a list `extra` (QStringList or QVariantList); none for any other value.
std::optional<QStringList> textList(const QVariant& extra) {
    if (extra.typeId() == QMetaType::QStringList)
        return extra.toStringList();
    if (extra.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    // An element that is not a QString is skipped, not converted: "a", 7, "b" gives "a" and "b". A
    // list without any text gives an empty list, which differs from none.
    QStringList texts;
    for (const auto& element : extra.toList()) {
        if (element.typeId() == QMetaType::QString)
            texts << element.toString();
    }
    return texts;
}

} // namespace

Route page(const QString& path, const QString& screen, Arguments arguments, std::vector<Route> children) {
    return Route{.path = path,
                 .page =
                     [screen, arguments = std::move(arguments)](const RouteMatch& match) {
                         // Calling an empty std::function throws, so a page without a reader gets
                         // an empty map instead.
                         return PageDescription{screen, arguments ? arguments(match) : QVariantMap()};
                     },
                 .children = std::move(children)};
}

Route rootPage(const QString& path, const QString& screen, Arguments arguments) {
    Route route = page(path, screen, std::move(arguments));
    route.rootNavigator = true;
    return route;
}

Route redirectTo(const QString& path, const QString& target) {
    return Route{.path = path,
                 .redirect = [target](const RouteMatch&) { return std::optional<QString>(target); }};
}

Arguments param(const QString& name, const QString& as) {
    return [name, as](const RouteMatch& match) { return QVariantMap{{as, match.param(name)}}; };
}

Arguments fixed(QVariantMap arguments) {
    return [arguments = std::move(arguments)](const RouteMatch&) { return arguments; };
}

QVariant queryText(const RouteMatch& match, const QString& name) {
    const auto value = match.query(name);
    return value ? QVariant(*value) : QVariant();
}

bool queryFlag(const RouteMatch& match, const QString& name, const QString& value) {
    // An absent parameter is nullopt, which equals no text, not even an empty `value`.
    return match.query(name) == value;
}

QVariant extraOf(const RouteMatch& match, QMetaType type) {
    // The types must be identical: an int extra asked for as QString gives none.
    return match.extra.metaType() == type ? match.extra : QVariant();
}

QVariant strictExtraOf(const RouteMatch& match, QMetaType type) {
    if (!match.extra.isValid() || match.extra.metaType() == type)
        return match.extra;
    qCWarning(lcRoutes) << "A page got an extra of type" << match.extra.metaType().name() << "instead of"
                        << type.name() << "on" << match.location.path;
    return {};
}

QVariant idListExtra(const RouteMatch& match) {
    const auto ids = textList(match.extra);
    return ids ? QVariant(*ids) : QVariant();
}

} // namespace dadav::routes
