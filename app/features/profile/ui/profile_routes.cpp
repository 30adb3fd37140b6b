// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/ui/profile_routes.h"

#include "core/router/route_builders.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/profile/support_context.h"
#include "features/profile/ui/account_settings_screen.h"
#include "features/profile/ui/banned_screen.h"
#include "features/profile/ui/label_settings_screen.h"
#include "features/profile/ui/settings_screen.h"
#include "features/profile/ui/support_screen.h"
#include "features/profile/ui/welcome_screen.h"

namespace dadav {

// Builds the profile feature's part of the route table: the settings pages under the "/profile"
// branch, and the factories that make the screens. A page names its screen by a string, and the
// factory registered under the same string builds it, so the two spellings must agree. Each
// factory gives the new widget the parent it was handed, which then owns it. Where a screen asks
// to go elsewhere, its signal is connected to the router through a weak pointer.
FeatureRoutes profileRoutes(const FeatureRouteInputs&) {
    using routes::page;
    using routes::rootPage;
    // Their pages, "/welcome" and "/banned", are the entry gates' own (app/routes): the gates
    // decide who sees them and which "next" rides on.
    FeatureRoutes routes;
    // Child paths are relative: "account" under "/profile/settings" becomes
    // "/profile/settings/account". The labels page uses rootPage where its sibling uses page.
    routes.routes.push_back(
        inBranch(QStringLiteral("/profile"),
                 page(QStringLiteral("/profile/settings"), QStringLiteral("SettingsScreen"), {},
                      {page(QStringLiteral("account"), QStringLiteral("AccountSettingsScreen")),
                       rootPage(QStringLiteral("labels"), QStringLiteral("LabelSettingsScreen"))})));
    routes.screens.push_back(
        {QStringLiteral("SettingsScreen"),
         [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new SettingsScreen(container, parent);
         }});
    routes.screens.push_back(
        {QStringLiteral("AccountSettingsScreen"),
         [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new AccountSettingsScreen(container, parent);
         }});
    routes.screens.push_back(
        {QStringLiteral("LabelSettingsScreen"),
         [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new LabelSettingsScreen(container, parent);
         }});
    routes.screens.push_back(
        {QStringLiteral("WelcomeScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // Without a "next" argument the value is null and the screen gets nullopt, which
             // keeps "no destination given" apart from a destination that is there.
             const QVariant next = page.arguments.value(QStringLiteral("next"));
             auto* screen = new WelcomeScreen(
                 container, next.isNull() ? std::nullopt : std::optional<QString>(next.toString()), parent);
             // The handler must not keep the router alive, so it holds a weak pointer and locks it
             // for each call. With no router, or one already gone, the signal does nothing.
             std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
             QObject::connect(screen, &WelcomeScreen::enter, screen, [weak](const QString& destination) {
                 if (const auto r = weak.lock())
                     r->go(destination);
             });
             return screen;
         }});
    routes.screens.push_back(
        {QStringLiteral("BannedScreen"),
         [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             auto* screen = new BannedScreen(container, parent);
             std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
             // The staff conversation takes this screen's place; the ban keeps "/messages" open.
             QObject::connect(screen, &BannedScreen::openConversation, screen, [weak](const QString& path) {
                 if (const auto r = weak.lock())
                     r->go(path);
             });
             return screen;
         }});
    // The page is the app table's ("/profile/settings/support"): it hands the bug report's tool by key.
    routes.screens.push_back(
        {QStringLiteral("SupportScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             const QVariant key = page.arguments.value(QStringLiteral("tool"));
             // Stays unset when the key is absent or empty, and the screen then opens without a
             // chosen tool. Any other key is left to desktopSupportToolFromKey() to resolve.
             std::optional<DesktopSupportTool> tool;
             if (key.isValid() && !key.toString().isEmpty())
                 tool = desktopSupportToolFromKey(key.toString());
             return new SupportScreen(container, tool, parent);
         }});
    return routes;
}

} // namespace dadav
