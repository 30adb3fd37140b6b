// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/inbox/ui/inbox_routes.h"

#include "features/inbox/ui/inbox_bell.h"

namespace dadav {

FeatureRoutes inboxRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    const SlotFactory bell = [](const SlotContext& context, ProviderContainer& container,
                                QWidget* parent) -> QWidget* {
        auto* bell = new InboxBell(container, parent);
        QObject::connect(bell, &InboxBell::opened, bell, [go = context.go] { go(QStringLiteral("/inbox")); });
        return bell;
    };
    routes.fills.push_back({slot_names::vaultAppBarAction, bell});
    routes.fills.push_back({slot_names::wishlistAppBarAction, bell});
    return routes;
}

} // namespace dadav
