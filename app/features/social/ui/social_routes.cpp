// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/ui/social_routes.h"

#include "core/router/route_builders.h"
#include "features/social/ui/accept_invite_screen.h"
#include "features/social/ui/friends_screen.h"
#include "features/social/ui/invites_screen.h"
#include "features/social/ui/public_profile_screen.h"
#include "features/social/ui/referral_screens.h"

namespace dadav {

// Declares where the social pages live and how their widgets are built. `routes.routes` maps paths
// to screen names and `routes.screens` maps those names to builders, so the name is the only link
// between the two and must be spelled alike in both. Values captured from a path travel in the
// page's arguments and are read back by the builder under the same key. A new page therefore needs
// an entry in each list.
FeatureRoutes socialRoutes(const FeatureRouteInputs&) {
    using routes::page;
    FeatureRoutes routes;
    // The path is the relative "friends", joined to its parent. The same screen name is placed
    // under "/community" as well, and one builder further down serves both.
    routes.routes.push_back(
        under(QStringLiteral("/messages"), page(QStringLiteral("friends"), QStringLiteral("FriendsScreen"))));
    routes.routes.push_back(under(QStringLiteral("/community"),
                                  page(QStringLiteral("friends"), QStringLiteral("FriendsScreen"))));
    // The "handle" key given here is the one the PublicProfileScreen builder looks up; rename it
    // in both places or the screen gets an empty handle.
    routes.routes.push_back(
        aboveShell(page(QStringLiteral("/u/:handle"), QStringLiteral("PublicProfileScreen"),
                        routes::param(QStringLiteral("handle"), QStringLiteral("handle")))));
    routes.routes.push_back(inBranch(
        QStringLiteral("/profile"), page(QStringLiteral("/profile/gifts"), QStringLiteral("InvitesScreen"))));
    routes.routes.push_back(
        aboveShell(page(QStringLiteral("/invite/:token"), QStringLiteral("AcceptInviteScreen"),
                        routes::param(QStringLiteral("token"), QStringLiteral("token")))));
    // Sits in the "/profile" branch although its own path does not begin with "/profile"; the
    // branch is named separately from the address, so "/referrals" stays a short link.
    routes.routes.push_back(inBranch(QStringLiteral("/profile"),
                                     page(QStringLiteral("/referrals"), QStringLiteral("ReferralsScreen"))));
    routes.routes.push_back(aboveShell(page(QStringLiteral("/r/:code"), QStringLiteral("ReferralEntryScreen"),
                                            routes::param(QStringLiteral("code"), QStringLiteral("code")))));
    // `containerScreen` suits screens that need only the container and a parent. Those that take a
    // value from the path have a lambda instead.
    routes.screens.push_back(containerScreen<FriendsScreen>(QStringLiteral("FriendsScreen")));
    routes.screens.push_back(containerScreen<ReferralsScreen>(QStringLiteral("ReferralsScreen")));
    routes.screens.push_back(
        {QStringLiteral("ReferralEntryScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // The code is handed over as it stood in the path, with no check here;
             // ReferralEntryScreen itself turns a malformed one into its failed state. An absent
             // argument becomes an empty string, since `value()` then yields a default QVariant.
             return new ReferralEntryScreen(container,
                                            page.arguments.value(QStringLiteral("code")).toString(), parent);
         }});
    routes.screens.push_back(containerScreen<InvitesScreen>(QStringLiteral("InvitesScreen")));
    routes.screens.push_back(
        {QStringLiteral("AcceptInviteScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // "token" must match the key in the "/invite/:token" route above.
             return new AcceptInviteScreen(container,
                                           page.arguments.value(QStringLiteral("token")).toString(), parent);
         }});
    routes.screens.push_back(
        {QStringLiteral("PublicProfileScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new PublicProfileScreen(
                 container, page.arguments.value(QStringLiteral("handle")).toString(), parent);
         }});
    return routes;
}

} // namespace dadav
