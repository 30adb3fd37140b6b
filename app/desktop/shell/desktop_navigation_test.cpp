// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/shell/desktop_navigation.h"

#include "core/prefs/preferences.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// The row selected at `location`, or an empty text when none is.
QString selectedAt(const QString& location) {
    // Collects every selected route instead of stopping at the first, so that a location selecting
    // two rows fails the check below. value(0) gives an empty string when the list is empty.
    QStringList selected;
    for (const auto& route : desktopNavRoutes())
        if (desktopDestinationSelected(location, route, desktopNavRoutes()))
            selected.append(route);
    EXPECT_LE(selected.size(), 1) << location.toStdString();
    return selected.value(0);
}

// Runs each location against the whole route table. "/market/compare" has no row of its own and
// falls back to "/market", while "/market/drops/42" finds the longer "/market/drops".
TEST(DesktopNavigationTest, TheLongestMatchingRouteIsTheOneSelected) {
    const struct {
        QString location;
        QString selected;
    } cases[] = {
        {u"/vault"_s, u"/vault"_s},
        {u"/vault/abc-123"_s, u"/vault"_s},
        {u"/vault/new"_s, u"/vault/new"_s},
        {u"/case"_s, u"/case"_s},
        {u"/case/appeal"_s, u"/case/appeal"_s},
        {u"/case/appeal/7"_s, u"/case/appeal"_s},
        {u"/market"_s, u"/market"_s},
        {u"/market/drops/42"_s, u"/market/drops"_s},
        {u"/market/compare"_s, u"/market"_s},
        {u"/giveaways/creators"_s, u"/giveaways/creators"_s},
        {u"/giveaways/9"_s, u"/giveaways"_s},
        {u"/marketplace"_s, QString()}, // letters of a route, not a path below it
        {u"/profile/settings"_s, QString()},
        {u"/"_s, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selectedAt(c.location), c.selected) << c.location.toStdString();
    // The selection compares paths, so the query has to go first: in "/market/drops?tab=new" the
    // character after "/market/drops" is a question mark, not a slash, and that row would not
    // match.
    EXPECT_EQ(desktopLocationPath(u"/market/drops?tab=new"_s), u"/market/drops"_s);
}

// Pins the table by its size, both its ends and one row from the middle. The duplicates are
// removed from a copy, which keeps 40 entries only if no route occurs twice; a repeated route
// would select two rows at once.
TEST(DesktopNavigationTest, TheTableHoldsEveryRowOnceInItsPlace) {
    const auto& rows = desktopNavDestinations();
    EXPECT_EQ(rows.size(), 40u);
    QStringList routes = desktopNavRoutes();
    routes.removeDuplicates();
    EXPECT_EQ(routes.size(), 40);
    EXPECT_EQ(rows.front().label, u"Get DADAV"_s);
    EXPECT_EQ(rows.back().route, u"/messages"_s);
    const auto trading =
        std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.route == u"/case/appeal"_s; });
    // An assertion that stops the test, because the iterator is dereferenced next.
    ASSERT_NE(trading, rows.end());
    EXPECT_EQ(trading->label, u"Trading access & appeals"_s);
    EXPECT_EQ(trading->place, u"Community"_s);
    EXPECT_TRUE(trading->inGroup);
}

TEST(DesktopNavigationTest, GroupKeysAndTheSupportContextOfAPath) {
    EXPECT_EQ(desktopNavOpenKey(u"Vault"_s), u"dadav:desktop:nav-open:vault"_s);
    EXPECT_EQ(desktopNavOpenKey(u"On Air"_s), u"dadav:desktop:nav-open:onair"_s);
    // The cases include near neighbours: "/market/vazez/history" and "/market/drops" expect
    // different tools, and "/marketplace" expects the same general one as "/inbox", not that of
    // "/market/drops".
    const struct {
        QString path;
        QString tool;
    } cases[] = {
        {u"/sketch-to-cad"_s, u"cad"_s},
        {u"/market/vazez/history"_s, u"vazez"_s},
        {u"/market/drops"_s, u"community"_s},
        {u"/marketplace"_s, u"desktop"_s},
        {u"/giveaways/creators"_s, u"onAir"_s},
        {u"/giveaways"_s, u"community"_s},
        {u"/loans"_s, u"vault"_s},
        {u"/profile/settings/account"_s, u"settings"_s},
        {u"/profile/tutorials"_s, u"tutorials"_s},
        {u"/inbox"_s, u"desktop"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktopSupportContextForPath(c.path).topic, c.tool) << c.path.toStdString();
}

// Follows one store through several starts: a new DesktopNavGroupState over the same preferences
// stands for a restart.
TEST(DesktopNavigationTest, AGroupRemembersTheMembersChoiceUnderItsKey) {
    auto preferences = std::make_shared<InMemoryPreferences>();
    {
        // First start: Vault open, the others closed unless one of their rows is selected.
        DesktopNavGroupState vault(u"Vault"_s, false, preferences);
        DesktopNavGroupState community(u"Community"_s, false, preferences);
        DesktopNavGroupState onAir(u"On Air"_s, true, preferences);
        // Nothing is stored yet, so restore() has no change to report.
        EXPECT_FALSE(vault.restore());
        community.restore();
        onAir.restore();
        EXPECT_TRUE(vault.isOpen());
        EXPECT_FALSE(community.isOpen());
        EXPECT_TRUE(onAir.isOpen());
        EXPECT_TRUE(preferences->keys().isEmpty()); // nothing written until the member acts
        vault.setOpen(false);
        EXPECT_TRUE(vault.isTouched());
    }
    EXPECT_EQ(preferences->getBool(u"dadav:desktop:nav-open:vault"_s), false);
    // After a restart, closed even on a vault page.
    DesktopNavGroupState again(u"Vault"_s, true, preferences);
    // The computed state is open and the stored one is false. They differ, so restore() applies
    // the stored value and answers true.
    EXPECT_TRUE(again.restore());
    EXPECT_FALSE(again.isOpen());
    EXPECT_FALSE(again.restore()); // read once

    // A failing store keeps the state for the run.
    preferences->setFailWrites(true);
    again.setOpen(true);
    EXPECT_TRUE(again.isOpen());
    // The failed write left the earlier value in place, so the choice lives only in this object.
    EXPECT_EQ(preferences->getBool(u"dadav:desktop:nav-open:vault"_s), false);

    // Touched before the stored value was read: the member's choice stands.
    DesktopNavGroupState touched(u"Vault"_s, false, preferences);
    // The store still holds false, and this write fails as well. The group is marked as touched
    // all the same, so restore() returns before it reads.
    touched.setOpen(true);
    EXPECT_FALSE(touched.restore());
    EXPECT_TRUE(touched.isOpen());
}

} // namespace
} // namespace dadav
