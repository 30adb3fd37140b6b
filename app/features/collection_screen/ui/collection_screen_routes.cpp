// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/ui/collection_screen_routes.h"

#include "core/router/route_builders.h"
#include "core/state/provider_container.h"
#include "features/collection_screen/ui/sold_screen.h"
#include "features/collection_screen/ui/trash_screen.h"
#include "features/collection_screen/ui/vault_screen.h"

namespace dadav {

namespace {

using routes::page;

// Describes the vault's navigation in two tables joined by screen name: one maps paths to names,
// the other maps those names to functions that build the widgets. A name therefore has to be spelt
// the same in both. The `select` query value travels from the matched route into the page's
// arguments, and from there into the VaultScreen constructor.
std::vector<PlacedRoute> vaultPages() {
    std::vector<PlacedRoute> pages;
    pages.push_back(inBranch(
        QStringLiteral("/vault"),
        page(QStringLiteral("/vault"), QStringLiteral("VaultScreen"), [](const RouteMatch& m) {
            return QVariantMap{{QStringLiteral("select"), routes::queryText(m, QStringLiteral("select"))}};
        })));
    const QString vault = QStringLiteral("/vault");
    // The child path is relative: "trash" under "/vault" answers to "/vault/trash".
    pages.push_back(under(vault, page(QStringLiteral("trash"), QStringLiteral("TrashScreen"))));
    pages.push_back(under(vault, page(QStringLiteral("sold"), QStringLiteral("SoldScreen"))));
    return pages;
}

std::vector<ScreenEntry> vaultScreens() {
    std::vector<ScreenEntry> screens;
    screens.push_back(
        {QStringLiteral("VaultScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // An absent argument comes back as an invalid QVariant, which isNull turns into
             // nullopt, keeping "no selection" apart from an empty string.
             const QVariant select = page.arguments.value(QStringLiteral("select"));
             return new VaultScreen(
                 container, select.isNull() ? std::nullopt : std::optional<QString>(select.toString()), {},
                 parent);
         }});
    // The page description is ignored here and for the trash, as their routes define no arguments.
    screens.push_back({QStringLiteral("SoldScreen"),
                       [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                           return new SoldScreen(container, {}, parent);
                       }});
    screens.push_back({QStringLiteral("TrashScreen"),
                       [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                           return new TrashScreen(container, nullptr, parent);
                       }});
    return screens;
}

} // namespace

// Both tables are fixed, so nothing is taken from the inputs.
FeatureRoutes collectionScreenRoutes(const FeatureRouteInputs&) {
    return {vaultPages(), vaultScreens()};
}

} // namespace dadav
