// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/app_route_lists.h"

#include "core/router/route_builders.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dadav::routes {
namespace {

using namespace Qt::StringLiterals;

// Checks the join of route lists on small hand-made tables, comparing the paths of each level in
// order. The first test mixes up the order in which routes arrive and then matches a path against
// the finished table; the second covers places that lead nowhere. pathsOf reduces routes to their
// own paths, so an expectation shows order and nesting but not screens.
QStringList pathsOf(const std::vector<Route>& routes) {
    QStringList paths;
    for (const Route& route : routes)
        paths << route.path;
    return paths;
}

TEST(JoinRoutes, PlacesEachListsRoutesWhereTheyAskWhateverTheOrderOfTheLists) {
    std::vector<PlacedRoute> placed;
    // A child whose parent a later list brings, a literal child after a parameter one, and a
    // branch's home placed after another route of its branch.
    placed.push_back(under(u"/vault/:id"_s, page(u"photos"_s, u"KnifePhotosScreen"_s)));
    placed.push_back(inBranch(u"/vault"_s, page(u"/loans"_s, u"LoansScreen"_s)));
    placed.push_back(under(u"/vault"_s, page(u":id"_s, u"KnifeDetailScreen"_s)));
    placed.push_back(inBranch(u"/vault"_s, page(u"/vault"_s, u"VaultScreen"_s)));
    placed.push_back(under(u"/vault"_s, page(u"trash"_s, u"TrashScreen"_s)));
    placed.push_back(aboveShell(page(u"/k/:token"_s, u"SharedKnifeScreen"_s)));
    placed.push_back(inBranch(u"/profile"_s, page(u"/profile"_s, u"SettingsScreen"_s)));
    // "photos" needs two rounds here: in the first its parent "/vault/:id" is missing, but ":id"
    // and "trash" go in, and in the second it finds its place.
    JoinedRoutes joined =
        joinRoutes({page(u"/login"_s, u"LoginScreen"_s)}, {u"/vault"_s, u"/profile"_s}, std::move(placed));

    EXPECT_EQ(pathsOf(joined.top), QStringList({u"/login"_s, u"/k/:token"_s}));
    // Stops the test on a wrong count, as the lines below index into the branches.
    ASSERT_EQ(joined.branches.size(), 2U);
    EXPECT_EQ(pathsOf(joined.branches[0]), QStringList({u"/vault"_s, u"/loans"_s}));
    EXPECT_EQ(pathsOf(joined.branches[0][0].children), QStringList({u"trash"_s, u":id"_s}));
    EXPECT_EQ(pathsOf(routeAt(joined, u"/vault/:id"_s).children), QStringList({u"photos"_s}));
    EXPECT_EQ(pathsOf(joined.branches[1]), QStringList({u"/profile"_s}));

    // Comes after the checks on `joined`, whose vectors are moved away here.
    const RouteTable table(std::move(joined.top), std::move(joined.branches));
    const auto trash = table.match(u"/vault/trash"_s);
    ASSERT_TRUE(trash);
    EXPECT_EQ(trash->leaf().path, u"trash"_s) << "a literal child wins over the item id";
}

TEST(JoinRoutes, APlaceThatNamesNothingFailsTheTable) {
    // Joins one placed route into a table with no top routes and a single, still empty branch.
    const auto join = [](PlacedRoute placed) {
        std::vector<PlacedRoute> list;
        list.push_back(std::move(placed));
        return joinRoutes({}, {u"/vault"_s}, std::move(list));
    };
    EXPECT_THROW((void)join(inBranch(u"/market"_s, page(u"/market"_s, u"MarketHubScreen"_s))),
                 std::logic_error);
    // "/vault" is a branch home here, but no route with that path was placed, so the child has no
    // parent to join.
    EXPECT_THROW((void)join(under(u"/vault"_s, page(u"trash"_s, u"TrashScreen"_s))), std::logic_error);
    JoinedRoutes empty;
    EXPECT_THROW((void)routeAt(empty, u"/vault/import"_s), std::logic_error);
}

} // namespace
} // namespace dadav::routes
