// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/business/ui/admin_business_routes.h"

#include "features/admin/business/ui/admin_analytics_screen.h"
#include "features/admin/business/ui/admin_creators_screen.h"
#include "features/admin/business/ui/admin_pnl_screen.h"
#include "features/admin/business/ui/admin_price_reports_screen.h"

namespace dadav {

// Builds the route entries that turn a screen name into its widget. The analytics entry has its
// own factory because one screen class serves several report kinds and needs the kind from the
// page's arguments; the other three need just the container.
FeatureRoutes adminBusinessRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.screens.push_back(
        {QStringLiteral("AdminAnalyticsScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // A missing or unknown "analytics" argument yields no kind, so the page falls back to
             // the activity report instead of failing.
             const AdminAnalytics kind =
                 adminAnalyticsFromName(page.arguments.value(QStringLiteral("analytics")).toString())
                     .value_or(AdminAnalytics::activity);
             return new AdminAnalyticsScreen(container, kind, parent);
         }});
    routes.screens.push_back(containerScreen<AdminCreatorsScreen>(QStringLiteral("AdminCreatorsScreen")));
    routes.screens.push_back(containerScreen<AdminPnlScreen>(QStringLiteral("AdminPnlScreen")));
    routes.screens.push_back(
        containerScreen<AdminPriceReportsScreen>(QStringLiteral("AdminPriceReportsScreen")));
    return routes;
}

} // namespace dadav
