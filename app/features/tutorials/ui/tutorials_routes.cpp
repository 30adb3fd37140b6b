// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/tutorials/ui/tutorials_routes.h"

#include "core/platform/qt_app_lifecycle.h"
#include "core/router/route_builders.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/tutorials/tutorial_hosts.h"
#include "features/tutorials/tutorial_providers.h"
#include "features/tutorials/ui/tutorials_screen.h"
#include "plugins/web_engine_view.h"

namespace dadav {

// Registers the tutorial library's page under the "/profile" branch and the builder that makes its
// screen. The page names its screen by the same text under which the builder is filed, so the two
// must change together. The builder gathers what the screen needs from the provider container and
// passes it on as one Services value.
FeatureRoutes tutorialsRoutes(const FeatureRouteInputs&) {
    using routes::page;
    FeatureRoutes routes;
    routes.routes.push_back(inBranch(QStringLiteral("/profile"), page(QStringLiteral("/profile/tutorials"),
                                                                      QStringLiteral("TutorialsScreen"))));
    routes.screens.push_back(
        {QStringLiteral("TutorialsScreen"),
         [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // The window's container outlives its screens.
             ProviderContainer* const c = &container;
             TutorialsScreen::Services services;
             // The router is looked up when the control is pressed, not when the screen is built;
             // with no router the press does nothing.
             services.back = [c] {
                 if (const auto router = readOr(*c, routerProvider, std::shared_ptr<Router>()))
                     router->popOrGo(QStringLiteral("/profile"));
             };
             services.suggest = [c] {
                 if (const auto router = readOr(*c, routerProvider, std::shared_ptr<Router>()))
                     (void)router->push(QStringLiteral("/profile/settings/support"));
             };
             // Set on the screen's services only: TutorialsScreen::play() copies it into the
             // player's.
             services.opener = systemUrlOpener();
             // The web view factory and the lifecycle may both be null here. TutorialPlayerScreen
             // tests each one and then goes without the video or without following the app's
             // state.
             services.player.webViews =
                 readOr(container, webViewFactoryProvider, std::shared_ptr<WebViewFactory>());
             services.player.lifecycle =
                 readOr(container, appLifecycleProvider, std::shared_ptr<AppLifecycle>());
             services.player.site = tutorialSiteOrigin();
             services.player.embedOrigin = tutorialEmbedOrigin();
             services.images = container.read(tutorialImageFetchProvider);
             return new TutorialsScreen(container, std::move(services), parent);
         }});
    return routes;
}

} // namespace dadav
