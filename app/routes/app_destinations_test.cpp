// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/app_destinations.h"

#include "core/router/router.h"
#include "routes/app_routes.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Pins down the destination rules case by case: which texts pass a gate, how next is encoded, who
// is kept from the admin pages, how legacy paths are replaced and which web links open in the app.
// Most checks are plain calls that compare strings. The destination and link tests run against the
// app's real route patterns, so removing or renaming a route used here changes their results. The
// link test also needs a router, and makes a new one for each case.
TEST(SafeAppDestination, OnlyKnownPlainPathsRideThrough) {
    const std::optional<QString> refused[] = {
        std::nullopt,
        u"vault"_s,
        u"//host/x"_s,
        u"/a\\b"_s,
        u"/x%0Ay"_s,
        u"/vault\n"_s,
        u"/%2F%2Fhost"_s,
        u"/vault%2F7"_s,
        u"/vault%5C7"_s,
        u"/"_s,
        u""_s,
        u"/start"_s,
        u"/start/"_s,
        u"/vault/../login"_s,
        u"/vault/./7"_s,
        u"/vault/%2E%2E/login"_s,
        u"/login?x=1"_s,
        u"/landing"_s,
        u"/welcome/x"_s,
        u"/banned/"_s,
        u"/vault/%zz"_s,
        u"/vault/%4"_s,
        u"/vault/%C3"_s,
        u"/vault/%7F"_s,
        u"https://evil.example/vault"_s,
        u"javascript:alert(1)"_s,
        u"/landingpage"_s, // a page the app does not have
        u"/nowhere"_s,
        u"/vault//7"_s,
        u"/%2Flogin"_s,
        u"/login/callback?code=1"_s,
        u"/welcome?next=/vault"_s,
        u"/loginx"_s,
    };
    for (const auto& text : refused)
        EXPECT_EQ(safeAppDestination(text), std::nullopt) << text.value_or(u"(none)"_s).toStdString();

    // These show what may vary in an accepted text: a trailing slash, a query, a fragment, an
    // escaped space and a legacy path, which the route table also holds.
    const QString accepted[] = {
        u"/vault/"_s,
        u"/vault?x=1"_s,
        u"/profile/settings"_s,
        u"/vault/7?tab=photos#top"_s,
        u"/market/brands/Foo%20Bar"_s,
        u"/w/abc"_s,
        u"/invite/abc"_s,
        u"/watch?sort=new"_s,
        u"/admin/users"_s,
    };
    // Comparing with the input itself proves that the text comes back as given, with "%20" still
    // encoded and the trailing slash kept.
    for (const auto& text : accepted)
        EXPECT_EQ(safeAppDestination(text), text) << text.toStdString();
}

TEST(GateLocation, CarriesOnlyASafeDestinationEncoded) {
    EXPECT_EQ(gateLocation(u"/landing"_s, u"/vault/7?tab=photos"_s),
              u"/landing?next=%2Fvault%2F7%3Ftab%3Dphotos"_s);
    EXPECT_EQ(gateLocation(u"/landing"_s, u"/vault"_s), u"/landing?next=%2Fvault"_s);
    // A refused destination drops the whole parameter, so the gate path stands alone without an
    // empty next.
    EXPECT_EQ(gateLocation(u"/landing"_s, u"/start"_s), u"/landing"_s);
    EXPECT_EQ(gateLocation(u"/welcome"_s, u"//evil.example"_s), u"/welcome"_s);
    EXPECT_EQ(gateLocation(u"/welcome"_s, u"/banned"_s), u"/welcome"_s);
}

TEST(AdminRouteRedirect, KeepsNonAdminsOutOfTheConsoleOnly) {
    EXPECT_EQ(adminRouteRedirect(u"/admin"_s, u"user"_s), u"/vault"_s);
    EXPECT_EQ(adminRouteRedirect(u"/admin/users"_s, u"user"_s), u"/vault"_s);
    EXPECT_EQ(adminRouteRedirect(u"/admin/users"_s, u"admin"_s), std::nullopt);
    // Shares the first letters of "/admin" but lies neither on it nor below it, so no redirect is
    // due.
    EXPECT_EQ(adminRouteRedirect(u"/administrator"_s, u"user"_s), std::nullopt);
    EXPECT_EQ(adminRouteRedirect(u"/vault"_s, u"user"_s), std::nullopt);
}

// Query and fragment must survive the replacement, while another letter case or a trailing slash
// means no replacement at all.
TEST(CanonicalAppDestination, ReplacesLegacyPathsExactly) {
    EXPECT_EQ(canonicalAppDestination(u"/watch?sort=new"_s), u"/market/watch?sort=new"_s);
    EXPECT_EQ(canonicalAppDestination(u"/settings/comparison"_s), u"/profile/settings/comparison"_s);
    EXPECT_EQ(canonicalAppDestination(u"/support#faq"_s), u"/profile/settings/support#faq"_s);
    EXPECT_EQ(canonicalAppDestination(u"/Watch"_s), u"/Watch"_s);
    EXPECT_EQ(canonicalAppDestination(u"/watch/"_s), u"/watch/"_s);
    EXPECT_EQ(canonicalAppDestination(u"/vault"_s), u"/vault"_s);
}

TEST(GoIfInternalLink, OpensSiteLinksTheTableKnows) {
    struct Case {
        QString uri;
        bool opened;
        QString location;
    };
    // The second case differs from the site in scheme, letter case, subdomain and port and still
    // opens. The last one only ends in the same letters, without the dot a subdomain needs.
    const Case cases[] = {
        {u"https://dadav.example/vault/12"_s, true, u"/vault/12"_s},
        {u"http://www.DADAV.example:8080/vault/12?x=1"_s, true, u"/vault/12?x=1"_s},
        {u"https://dadav.example/settings"_s, true, u"/profile/settings"_s},
        {u"https://dadav.example/"_s, false, {}},
        {u"https://dadav.example"_s, false, {}},
        {u"https://dadav.example/nowhere"_s, false, {}},
        {u"https://other.example/vault/12"_s, false, {}},
        {u"https://evildadav.example/vault/12"_s, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri.toStdString());
        // A new router for each case, so that an empty location afterwards proves a refused link
        // moved nothing.
        Router router(appRoutePatterns(), {});
        EXPECT_EQ(goIfInternalLink(router, QUrl(c.uri), u"dadav.example"_s), c.opened);
        EXPECT_EQ(router.location(), c.location);
    }
}

} // namespace
} // namespace dadav
