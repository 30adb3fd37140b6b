// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/messages/ui/messages_routes.h"

#include "core/router/route_builders.h"
#include "features/messages/ui/conversation_screen.h"
#include "features/messages/ui/messages_screen.h"

namespace dadav {

// Registers the conversation list and the single conversation, each as a route plus a screen
// factory joined by the same screen name.
FeatureRoutes messagesRoutes(const FeatureRouteInputs&) {
    using routes::page;
    FeatureRoutes routes;
    routes.routes.push_back(inBranch(QStringLiteral("/messages"),
                                     page(QStringLiteral("/messages"), QStringLiteral("MessagesScreen"))));
    routes.screens.push_back(containerScreen<MessagesScreen>(QStringLiteral("MessagesScreen")));
    // The "id" segment is passed on as "conversationId", so "/messages/c1" gives the screen "c1".
    routes.routes.push_back(
        under(QStringLiteral("/messages"),
              page(QStringLiteral(":id"), QStringLiteral("ConversationScreen"),
                   routes::param(QStringLiteral("id"), QStringLiteral("conversationId")))));
    // Written out by hand because this screen takes an argument besides the container. The key
    // must match the one named in the route.
    routes.screens.push_back(
        {QStringLiteral("ConversationScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new ConversationScreen(
                 container, page.arguments.value(QStringLiteral("conversationId")).toString(), parent);
         }});
    return routes;
}

} // namespace dadav
