// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/ui/shows_routes.h"

#include "features/shows/ui/add_show_screen.h"
#include "features/shows/ui/show_detail_screen.h"
#include "features/shows/ui/show_listing_editor_screen.h"
#include "features/shows/ui/shows_screen.h"
#include "features/shows/ui/upcoming_shows_banner.h"

namespace dadav {

// Collects what the shows feature gives the router: four screen factories keyed by screen name,
// and one fill that puts a banner in the vault header slot. Nothing is built here; the lambdas run
// later, each getting a container and a parent widget for the widget it returns. Page arguments
// are turned into constructor parameters inside the factories, so the screens themselves never see
// a PageDescription.
FeatureRoutes showsRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.screens.push_back(
        {QStringLiteral("ShowsScreen"),
         [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new ShowsScreen(container, parent);
         }});
    routes.screens.push_back(
        {QStringLiteral("ShowDetailScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // A missing "showId" arrives as an empty string here, unlike the two editors below,
             // which turn it into nullopt.
             return new ShowDetailScreen(container, page.arguments.value(QStringLiteral("showId")).toString(),
                                         parent);
         }});
    routes.screens.push_back(
        {QStringLiteral("AddShowScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // An absent argument is an invalid QVariant and reads as an empty string, so no id
             // and an empty id both open the screen with nullopt.
             const QString id = page.arguments.value(QStringLiteral("showId")).toString();
             return new AddShowScreen(container, id.isEmpty() ? std::nullopt : std::optional<QString>(id),
                                      parent);
         }});
    routes.screens.push_back(
        {QStringLiteral("ShowListingEditorScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // Both arguments are independent and optional. The lambda holds page by reference,
             // which is fine because it is used only within this call.
             const auto given = [&page](const QString& name) -> std::optional<QString> {
                 const QString value = page.arguments.value(name).toString();
                 return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
             };
             return new ShowListingEditorScreen(container, given(QStringLiteral("show")),
                                                given(QStringLiteral("listingId")), parent);
         }});
    routes.fills.push_back(
        {slot_names::vaultHeaderBanner,
         [](const SlotContext& context, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new UpcomingShowsBanner(container, context.go, parent);
         }});
    return routes;
}

} // namespace dadav
