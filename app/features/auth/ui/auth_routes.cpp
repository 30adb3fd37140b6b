// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/auth/ui/auth_routes.h"

#include "core/platform/haptics.h"
#include "core/router/route_builders.h"
#include "core/state/provider_container.h"
#include "features/auth/auth_providers.h"
#include "features/auth/ui/login_screen.h"

namespace dadav {

// Declares the two sign-in paths and the factory that builds their shared screen. The pages and
// the screen entry are joined only by the name "LoginScreen", so its spellings must stay equal.
FeatureRoutes authRoutes(const FeatureRouteInputs&) {
    using routes::page;
    FeatureRoutes routes;
    routes.routes.push_back(aboveShell(page(QStringLiteral("/landing"), QStringLiteral("LoginScreen"))));
    routes.routes.push_back(aboveShell(page(QStringLiteral("/login"), QStringLiteral("LoginScreen"))));
    routes.screens.push_back(
        {QStringLiteral("LoginScreen"),
         [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // A window without a backend client has no repository; the screen says so.
             std::shared_ptr<AuthRepository> repository;
             // A failed read leaves the pointer null, which the controller turns into its error
             // text instead of the page failing to open.
             try {
                 repository = container.read(authRepositoryProvider);
             } catch (const std::exception&) {
             }
             // The haptics are read outside the try, so a failure there reaches the caller.
             return new LoginScreen(std::move(repository), container.read(hapticsProvider), parent);
         }});
    return routes;
}

} // namespace dadav
