// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/creators/ui/creators_routes.h"

#include "core/router/route_builders.h"
#include "features/creators/creator_player.h"
#include "features/creators/ui/creator_player_screen.h"

namespace dadav {

// Ties the address of the creator player to the widget that shows it. The route turns a match into
// an argument map with "videoId" and "extra", and the screen builder reads the same two keys back.
// Both halves are joined by the name "CreatorPlayerScreen", so a change to that name or to a key
// must be made on both sides.
FeatureRoutes creatorsRoutes(const FeatureRouteInputs&) {
    FeatureRoutes list;
    // A literal first segment: it is matched before the ":channelId" redirect beside it.
    list.routes.push_back(under(
        QStringLiteral("/creators"),
        routes::page(QStringLiteral("watch/:videoId"), QStringLiteral("CreatorPlayerScreen"),
                     [](const RouteMatch& m) {
                         return QVariantMap{{QStringLiteral("videoId"), m.param(QStringLiteral("videoId"))},
                                            {QStringLiteral("extra"),
                                             routes::extraOf(m, QMetaType::fromType<CreatorPlayerExtra>())}};
                     })));
    list.screens.push_back(
        {QStringLiteral("CreatorPlayerScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // An argument that holds no CreatorPlayerExtra yields a default-constructed one, so
             // the page can still be built from the id in its path.
             const CreatorPlayerExtra extra =
                 page.arguments.value(QStringLiteral("extra")).value<CreatorPlayerExtra>();
             return new CreatorPlayerScreen(container,
                                            page.arguments.value(QStringLiteral("videoId")).toString(),
                                            extra.title, extra.channel, parent);
         }});
    return list;
}

} // namespace dadav
