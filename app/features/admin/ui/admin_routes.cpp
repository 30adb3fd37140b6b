// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_routes.h"

#include "core/router/route_builders.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/admin/admin_access.h"
#include "features/admin/ui/admin_actions_screen.h"
#include "features/admin/ui/admin_appeals_screen.h"
#include "features/admin/ui/admin_appearance_screen.h"
#include "features/admin/ui/admin_comparisons_screen.h"
#include "features/admin/ui/admin_home_screen.h"
#include "features/admin/ui/admin_images_screen.h"
#include "features/admin/ui/admin_invites_screen.h"
#include "features/admin/ui/admin_knives_screen.h"
#include "features/admin/ui/admin_reports_screen.h"
#include "features/admin/ui/admin_sponsors_screen.h"
#include "features/admin/ui/admin_support_screen.h"

namespace dadav {

// Builds the admin part of the route table as two lists: a page tree under `/admin`, placed in the
// `/profile` branch, and builders that turn a screen name into a widget. The only link between
// them is the screen name string, so a name given to `page()` and the one registered in `screens`
// must be spelled alike. The home screen has a hand-written builder because it also takes a push
// callback and a clock; the others go through `containerScreen`. The inputs argument is ignored.
FeatureRoutes adminRoutes(const FeatureRouteInputs&) {
    using routes::fixed;
    using routes::page;
    using routes::param;
    // Must equal the placeholder in `users/:id`, since `param` is told the path segment by this
    // name; renaming one without the other breaks the link to `memberId`.
    const QString id = QStringLiteral("id");
    // Three sections name the same AdminAnalyticsScreen and differ only in this fixed argument:
    // the `credits` page carries analytics = "credits", the `activity` page analytics =
    // "activity".
    const auto analytics = [](const QString& kind) { return fixed({{QStringLiteral("analytics"), kind}}); };
    FeatureRoutes routes;
    // Child paths have no leading slash because they are nested under `/admin`. The literal
    // `users/unconfirmed` also fits the pattern `users/:id`, so keep it first: a router that takes
    // the first match would otherwise read "unconfirmed" as a member id.
    routes.routes.push_back(
        inBranch(QStringLiteral("/profile"),
                 page(QStringLiteral("/admin"), QStringLiteral("AdminHomeScreen"), {},
                      {
                          page(QStringLiteral("users"), QStringLiteral("AdminUsersScreen")),
                          page(QStringLiteral("users/unconfirmed"), QStringLiteral("AdminUnconfirmedScreen")),
                          page(QStringLiteral("users/:id"), QStringLiteral("AdminUserDetailScreen"),
                               param(id, QStringLiteral("memberId"))),
                          page(QStringLiteral("catalog"), QStringLiteral("ReferenceCatalogScreen"),
                               fixed({{QStringLiteral("admin"), true}})),
                          page(QStringLiteral("knives"), QStringLiteral("AdminKnivesScreen")),
                          page(QStringLiteral("price-reports"), QStringLiteral("AdminPriceReportsScreen")),
                          page(QStringLiteral("activity"), QStringLiteral("AdminAnalyticsScreen"),
                               analytics(QStringLiteral("activity"))),
                          page(QStringLiteral("vazez"), QStringLiteral("AdminAnalyticsScreen"),
                               analytics(QStringLiteral("vazez"))),
                          page(QStringLiteral("credits"), QStringLiteral("AdminAnalyticsScreen"),
                               analytics(QStringLiteral("credits"))),
                          page(QStringLiteral("communications"), QStringLiteral("AdminCommunicationsScreen")),
                          page(QStringLiteral("pnl"), QStringLiteral("AdminPnlScreen")),
                          page(QStringLiteral("creators"), QStringLiteral("AdminCreatorsScreen")),
                          page(QStringLiteral("giveaways"), QStringLiteral("AdminGiveawaysScreen")),
                          page(QStringLiteral("comparisons"), QStringLiteral("AdminComparisonsScreen")),
                          page(QStringLiteral("images"), QStringLiteral("AdminImagesScreen")),
                          page(QStringLiteral("sponsors"), QStringLiteral("AdminSponsorsScreen")),
                          page(QStringLiteral("support"), QStringLiteral("AdminSupportScreen")),
                          page(QStringLiteral("appeals"), QStringLiteral("AdminAppealsScreen")),
                          page(QStringLiteral("reports"), QStringLiteral("AdminReportsScreen")),
                          page(QStringLiteral("actions"), QStringLiteral("AdminActionsScreen")),
                          page(QStringLiteral("newsletter"), QStringLiteral("AdminNewsletterScreen")),
                          page(QStringLiteral("invites"), QStringLiteral("AdminInvitesScreen")),
                          page(QStringLiteral("appearance"), QStringLiteral("AdminAppearanceScreen")),
                      })));
    // The push callback holds the container by reference and looks the router up at each call, not
    // when the screen is built. The new widget is handed to `parent`, which owns it under Qt's
    // parent rule.
    routes.screens.push_back(
        {QStringLiteral("AdminHomeScreen"),
         [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // The window's container outlives its screens.
             auto push = [&container](const QString& path) {
                 // A failed lookup or push is swallowed, so the tap does nothing and no exception
                 // escapes into Qt's event handling. Only types derived from std::exception are
                 // caught. The push result is dropped on purpose by the cast.
                 try {
                     (void)container.read(routerProvider)->push(path);
                 } catch (const std::exception&) {
                 }
             };
             // The clock is passed in, not read by the screen itself, which is also how the
             // backend tests construct this screen.
             return new AdminHomeScreen(container, push, adminClock(container), parent);
         }});
    // From here on the type argument picks the class and the string picks the route. The compiler
    // doesn't compare the two, so a mistyped string still builds but no longer matches its page
    // above.
    routes.screens.push_back(containerScreen<AdminActionsScreen>(QStringLiteral("AdminActionsScreen")));
    routes.screens.push_back(containerScreen<AdminKnivesScreen>(QStringLiteral("AdminKnivesScreen")));
    routes.screens.push_back(containerScreen<AdminReportsScreen>(QStringLiteral("AdminReportsScreen")));
    routes.screens.push_back(containerScreen<AdminAppealsScreen>(QStringLiteral("AdminAppealsScreen")));
    routes.screens.push_back(containerScreen<AdminSupportScreen>(QStringLiteral("AdminSupportScreen")));
    routes.screens.push_back(containerScreen<AdminInvitesScreen>(QStringLiteral("AdminInvitesScreen")));
    routes.screens.push_back(
        containerScreen<AdminComparisonsScreen>(QStringLiteral("AdminComparisonsScreen")));
    routes.screens.push_back(containerScreen<AdminAppearanceScreen>(QStringLiteral("AdminAppearanceScreen")));
    routes.screens.push_back(containerScreen<AdminSponsorsScreen>(QStringLiteral("AdminSponsorsScreen")));
    // No picture fetcher is named here, whereas the widget test constructs this screen with one of
    // its own as a second argument.
    routes.screens.push_back(containerScreen<AdminImagesScreen>(QStringLiteral("AdminImagesScreen")));
    return routes;
}

} // namespace dadav
