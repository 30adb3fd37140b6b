// SPDX-License-Identifier: GPL-3.0-or-later
// The pages this folder still holds: those whose screens are not built yet (each moves into its
// feature's route list with its screen), and the redirects and web hand-off pages of the branches.
#include "routes/app_route_lists.h"

#include "core/router/route_builders.h"
#include "routes/route_extras.h"

namespace dadav::routes {

namespace {

// Name of the `:id` path segment in the patterns below. In `param(kId, ...)` the second argument
// is the name the screen receives it under, so "/wishlist/shared/9" reaches its screen as `listId`
// = "9".
const QString kId = QStringLiteral("id");

// A link without `list` yields an empty string, not an invalid variant, so the editor gets a
// string either way: "/wishlist/new" gives "", "/wishlist/new?list=L" gives "L".
QVariant wishlistListId(const RouteMatch& match) {
    return match.query(QStringLiteral("list")).value_or(QString());
}

// Returns placed routes, unlike the other branch functions, because its two entries attach
// differently: one beneath the "/vault" page, the other beside it in the same branch.
std::vector<PlacedRoute> vaultBranchPages() {
    const QMetaType map = QMetaType::fromType<QVariantMap>();
    const QString home = QStringLiteral("/vault");
    std::vector<PlacedRoute> pages;
    // The relative path makes this "/vault/catalog". The fixed `admin` = false is what tells this
    // use of the screen from the console's "/admin/catalog", which passes true.
    pages.push_back(under(home, page(QStringLiteral("catalog"), QStringLiteral("ReferenceCatalogScreen"),
                                     fixed({{QStringLiteral("admin"), false}}))));
    // The page belongs to the vault's branch though its path does not start with "/vault". Its
    // children are relative, so "shared" and then ":id" make "/wishlist/shared/9".
    pages.push_back(
        inBranch(home, page(QStringLiteral("/wishlist"), QStringLiteral("WishlistScreen"), {},
                            {
                                page(QStringLiteral("new"), QStringLiteral("WishlistItemEditorScreen"),
                                     [=](const RouteMatch& m) {
                                         // Runs when the page is built, after this function has
                                         // returned, so the lambda holds its own copy of `map`.
                                         // Each flag names the value it looks for:
                                         // "?list=L&import=url&catalog=1" gives "L", true and
                                         // true, and no query at all gives "", false and false.
                                         return QVariantMap{
                                             {QStringLiteral("list"), wishlistListId(m)},
                                             {QStringLiteral("prefill"), strictExtraOf(m, map)},
                                             {QStringLiteral("import"),
                                              queryFlag(m, QStringLiteral("import"), QStringLiteral("url"))},
                                             {QStringLiteral("catalog"),
                                              queryFlag(m, QStringLiteral("catalog"), QStringLiteral("1"))}};
                                     }),
                                page(QStringLiteral("shared"), QStringLiteral("SharedWishlistsScreen"), {},
                                     {page(QStringLiteral(":id"), QStringLiteral("SharedWishlistScreen"),
                                           param(kId, QStringLiteral("listId")))}),
                            })));
    return pages;
}

// The paths are absolute and say nothing of "/community"; `unbuiltPages` ties them to that branch.
// Among children, fixed segments such as "new" are listed ahead of `:id`, since "/fights/new" has
// to open the new-fight page and not the detail page of an id "new".
std::vector<Route> communityBranch() {
    std::vector<Route> branch;
    branch.push_back(page(QStringLiteral("/leaderboard"), QStringLiteral("LeaderboardScreen")));
    branch.push_back(page(QStringLiteral("/best-in-show"), QStringLiteral("BestInShowScreen")));
    branch.push_back(page(QStringLiteral("/on-air/wheel"), QStringLiteral("DesktopOnAirScreen")));
    branch.push_back(page(QStringLiteral("/on-air/tiers"), QStringLiteral("TierStudioScreen")));
    branch.push_back(page(QStringLiteral("/on-air/carry"), QStringLiteral("CarryStudioScreen")));
    branch.push_back(page(QStringLiteral("/on-air/versus"), QStringLiteral("VersusStudioScreen")));
    // The child has no page of its own: "/creators/anything" lands on "/creators". It takes one
    // segment only, so the longer "/creators/watch/abcdefghijk" still reaches the player page
    // declared elsewhere.
    branch.push_back(page(QStringLiteral("/creators"), QStringLiteral("CreatorsScreen"),
                          [](const RouteMatch& m) {
                              return QVariantMap{{QStringLiteral("v"), queryText(m, QStringLiteral("v"))}};
                          },
                          {redirectTo(QStringLiteral(":channelId"), QStringLiteral("/creators"))}));
    branch.push_back(
        page(QStringLiteral("/giveaways"), QStringLiteral("GiveawaysScreen"), {},
             {page(QStringLiteral("claim/:id"), QStringLiteral("GiveawayClaimScreen"), param(kId, kId))}));
    // Declared as a route beside "/giveaways", not as one of its children, and with its own `:id`
    // child: "/giveaways/creators/4" is a creator's giveaway, while a claim needs the extra
    // segment, as in "/giveaways/claim/7".
    branch.push_back(
        page(QStringLiteral("/giveaways/creators"), QStringLiteral("CreatorGiveawaysScreen"), {},
             {page(QStringLiteral("new"), QStringLiteral("HostGiveawayScreen")),
              page(QStringLiteral(":id"), QStringLiteral("CreatorGiveawayDetailScreen"), param(kId, kId))}));
    // Two screens serve two routes each and tell them apart by argument. The listing editor gets
    // `show` from the query on "new" and `listingId` on an edit; AddShowScreen gets nothing on
    // "add" and `showId` on "3/edit". Renaming an argument here changes what the screen sees.
    branch.push_back(
        page(QStringLiteral("/shows"), QStringLiteral("ShowsScreen"), {},
             {page(QStringLiteral("new"), QStringLiteral("ShowListingEditorScreen"),
                   [](const RouteMatch& m) {
                       return QVariantMap{{QStringLiteral("show"), queryText(m, QStringLiteral("show"))}};
                   }),
              page(QStringLiteral("add"), QStringLiteral("AddShowScreen")),
              page(QStringLiteral("listings/:id/edit"), QStringLiteral("ShowListingEditorScreen"),
                   param(kId, QStringLiteral("listingId"))),
              page(QStringLiteral(":id/edit"), QStringLiteral("AddShowScreen"),
                   param(kId, QStringLiteral("showId"))),
              page(QStringLiteral(":id"), QStringLiteral("ShowDetailScreen"),
                   param(kId, QStringLiteral("showId")))}));
    branch.push_back(
        page(QStringLiteral("/fights"), QStringLiteral("FightsScreen"), {},
             {page(QStringLiteral("new"), QStringLiteral("NewFightScreen")),
              page(QStringLiteral("archive"), QStringLiteral("FightsArchiveScreen")),
              page(QStringLiteral(":id"), QStringLiteral("FightDetailScreen"), param(kId, kId))}));
    return branch;
}

// The bare "/profile" only forwards to the settings page. The rest come from the shared list of
// web destinations, so adding one there adds its route here.
std::vector<Route> profileBranch() {
    std::vector<Route> branch;
    branch.push_back(redirectTo(QStringLiteral("/profile"), QStringLiteral("/profile/settings")));
    for (const auto& destination : desktopWebDestinations()) {
        // `destination.path` is used twice, as the route's own location and as an argument, so the
        // screen knows which web page it stands for without reading the router.
        branch.push_back(page(destination.path, QStringLiteral("WebHandoffScreen"),
                              fixed({{QStringLiteral("path"), destination.path},
                                     {QStringLiteral("title"), destination.title},
                                     {QStringLiteral("description"), destination.description},
                                     {QStringLiteral("account"), destination.account}})));
    }
    return branch;
}

std::vector<Route> cadBranch() {
    std::vector<Route> branch;
    branch.push_back(page(QStringLiteral("/sketch-to-cad"), QStringLiteral("DesktopCadScreen")));
    return branch;
}

} // namespace

// Vault pages arrive already placed; the other branches arrive as plain routes and get their
// branch from `joinBranch`. The two settings children are placed by hand because they hang beneath
// a page that another list declares.
std::vector<PlacedRoute> unbuiltPages() {
    std::vector<PlacedRoute> pages = vaultBranchPages();
    // Takes the list by value so that each route, with its children and builders, can be moved
    // into `pages` and not copied. `home` is the branch's first page and only names the branch; it
    // is not prefixed to the paths.
    const auto joinBranch = [&pages](const QString& home, std::vector<Route> routes) {
        for (Route& route : routes)
            pages.push_back(inBranch(home, std::move(route)));
    };
    joinBranch(QStringLiteral("/community"), communityBranch());
    joinBranch(QStringLiteral("/profile"), profileBranch());
    // "/profile/settings" is features/profile's. Its support page is declared here, where the
    // route extras' type is known: the screen reads the tool's key, since its feature cannot see
    // that type. "verify-channel" is not built yet.
    pages.push_back(
        under(QStringLiteral("/profile/settings"),
              rootPage(QStringLiteral("support"), QStringLiteral("SupportScreen"), [](const RouteMatch& m) {
                  // The extra counts only if it holds a `DesktopSupportContext`. `context` is
                  // passed on even when invalid, so that key is always present.
                  const QVariant context = extraOf(m, QMetaType::fromType<DesktopSupportContext>());
                  QVariantMap arguments{{QStringLiteral("context"), context}};
                  // Without this check an absent context would convert to a default one and hand
                  // the screen an empty `tool`. With topic "sync" the screen gets `tool` = "sync";
                  // opened without an extra, it gets no `tool` key.
                  if (context.isValid())
                      arguments.insert(QStringLiteral("tool"), context.value<DesktopSupportContext>().topic);
                  return arguments;
              })));
    pages.push_back(
        under(QStringLiteral("/profile/settings"),
              page(QStringLiteral("verify-channel"), QStringLiteral("ChannelVerificationScreen"))));
    joinBranch(QStringLiteral("/sketch-to-cad"), cadBranch());
    return pages;
}

} // namespace dadav::routes
