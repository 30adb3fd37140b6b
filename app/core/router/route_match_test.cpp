// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/router/route.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

// Tests the matching of a route table and the redirects that run on top of it. The helpers here
// build one small table with two branches, and each page's description repeats the parameters of
// its match as arguments. A test can so read from the description both which route won and what
// was captured. The redirect tests pass a global redirect that records its calls, since the order
// and number of its runs are part of what is checked.
PageBuilder screen(const QString& name) {
    return [name](const RouteMatch& match) {
        QVariantMap arguments;
        for (auto it = match.params.cbegin(); it != match.params.cend(); ++it)
            arguments.insert(it.key(), it.value());
        return PageDescription{name, arguments};
    };
}

Route page(const QString& path, const QString& name, std::vector<Route> children = {}) {
    return Route{.path = path, .page = screen(name), .children = std::move(children)};
}

Route redirect(const QString& path, const QString& to) {
    return Route{.path = path, .redirect = [to](const RouteMatch&) { return std::optional<QString>(to); }};
}

// The order of the children matters. "new" stands before ":id", which would capture the same
// segment, and "listings/:id/edit" before the looser patterns. The top level holds a redirect that
// settles, "/old" to "/shows", and a pair that sends the request back and forth for ever. "/shows"
// is in branch 0 and "/market/brands" in branch 1.
RouteTable table() {
    return RouteTable(
        {redirect(QStringLiteral("/old"), QStringLiteral("/shows")),
         page(QStringLiteral("/login"), QStringLiteral("Login")),
         Route{
             .path = QStringLiteral("/loop"),
             .redirect = [](const RouteMatch&) { return std::optional<QString>(QStringLiteral("/loop2")); }},
         Route{
             .path = QStringLiteral("/loop2"),
             .redirect = [](const RouteMatch&) { return std::optional<QString>(QStringLiteral("/loop")); }}},
        {{page(QStringLiteral("/shows"), QStringLiteral("Shows"),
               {page(QStringLiteral("new"), QStringLiteral("NewShow")),
                page(QStringLiteral("listings/:id/edit"), QStringLiteral("EditListing")),
                page(QStringLiteral(":id/edit"), QStringLiteral("EditShow")),
                page(QStringLiteral(":id"), QStringLiteral("Show"))})},
         {page(QStringLiteral("/market/brands"), QStringLiteral("Brands"),
               {page(QStringLiteral(":brand"), QStringLiteral("Brand"),
                     {page(QStringLiteral(":model"), QStringLiteral("Model"))})})}});
}

TEST(RouteTableMatch, TriesRoutesInOrderAndDecodesParamsOnce) {
    const RouteTable routes = table();
    struct Case {
        QString location;
        std::optional<QString> leaf;
        int branch;
        int depth;
        QVariantMap arguments;
    };
    // "/shows/9/edit" fails on "new" and on the longer listings pattern before ":id/edit" takes it
    // with id 9. "M%2F1" is one segment because the path is split before it is decoded, and
    // "100%2525" loses one level of encoding only. "/Shows" shows that case counts, and
    // "/shows/9/edit/more" that a route must use up the whole path. Where no leaf is expected, the
    // branch and depth are not read.
    const Case cases[] = {
        {QStringLiteral("/login?next=%2Fvault"), QStringLiteral("Login"), -1, 1, {}},
        {QStringLiteral("/shows"), QStringLiteral("Shows"), 0, 1, {}},
        {QStringLiteral("/shows/new"), QStringLiteral("NewShow"), 0, 2, {}},
        {QStringLiteral("/shows/listings/4/edit"),
         QStringLiteral("EditListing"),
         0,
         2,
         {{QStringLiteral("id"), QStringLiteral("4")}}},
        {QStringLiteral("/shows/9/edit"),
         QStringLiteral("EditShow"),
         0,
         2,
         {{QStringLiteral("id"), QStringLiteral("9")}}},
        {QStringLiteral("/shows/9/"),
         QStringLiteral("Show"),
         0,
         2,
         {{QStringLiteral("id"), QStringLiteral("9")}}},
        {QStringLiteral("/market/brands/Foo%20Bar/M%2F1"),
         QStringLiteral("Model"),
         1,
         3,
         {{QStringLiteral("brand"), QStringLiteral("Foo Bar")},
          {QStringLiteral("model"), QStringLiteral("M/1")}}},
        {QStringLiteral("/market/brands/100%2525"),
         QStringLiteral("Brand"),
         1,
         2,
         {{QStringLiteral("brand"), QStringLiteral("100%25")}}},
        {QStringLiteral("/Shows"), std::nullopt, -1, 0, {}},
        {QStringLiteral("/shows/9/edit/more"), std::nullopt, -1, 0, {}},
        {QStringLiteral("/"), std::nullopt, -1, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        const auto match = routes.match(c.location);
        // ASSERT ends the test here when only one side has a value, so the lines below never read
        // an empty optional.
        ASSERT_EQ(match.has_value(), c.leaf.has_value());
        if (!match)
            continue;
        EXPECT_EQ(match->leaf().page(*match).screen, *c.leaf);
        EXPECT_EQ(match->leaf().page(*match).arguments, c.arguments);
        EXPECT_EQ(match->branch, c.branch);
        // The depth counts the matched routes from the outermost: Brands, Brand and Model make 3.
        EXPECT_EQ(static_cast<int>(match->chain.size()), c.depth);
    }
}

TEST(ResolveLocation, FollowsRedirectsAndStopsAtLoops) {
    const RouteTable routes = table();
    int globalRuns = 0;
    // "/private" is not in the table, so only this redirect can lead it anywhere; without it the
    // result would be NotFound.
    const GlobalRedirect global = [&](const RouteLocation& location) -> std::optional<QString> {
        ++globalRuns;
        if (location.path == QStringLiteral("/private"))
            return QStringLiteral("/login?next=%2Fprivate");
        return std::nullopt;
    };

    auto result = resolveLocation(routes, global, RouteLocation::parse(QStringLiteral("/old")), {});
    EXPECT_EQ(result.kind, Resolution::Kind::Matched);
    EXPECT_EQ(result.location.text, QStringLiteral("/shows"));
    EXPECT_EQ(result.hops, 1);
    EXPECT_EQ(globalRuns, 2); // the global redirect runs again on the route's result

    result = resolveLocation(routes, global, RouteLocation::parse(QStringLiteral("/private")), {});
    EXPECT_EQ(result.kind, Resolution::Kind::Matched);
    EXPECT_EQ(result.location.text, QStringLiteral("/login?next=%2Fprivate"));

    // The location comes back with its query, so that an error page can name what was asked for.
    result = resolveLocation(routes, global, RouteLocation::parse(QStringLiteral("/nowhere?x=1")), {});
    EXPECT_EQ(result.kind, Resolution::Kind::NotFound);
    EXPECT_EQ(result.location.text, QStringLiteral("/nowhere?x=1"));

    // "/loop" and "/loop2" name each other, so no location repeats itself directly and only the
    // hop limit ends the run.
    result = resolveLocation(routes, global, RouteLocation::parse(QStringLiteral("/loop")), {});
    EXPECT_EQ(result.kind, Resolution::Kind::TooManyHops);
}

// The matcher skips empty segments, so the redirects are given the path it matches, not the path
// as written: a gate comparing "/private" is not passed by "//private".
TEST(ResolveLocation, RedirectsSeeThePathTheMatcherMatches) {
    const RouteTable routes = table();
    // Holds the locations in the order the global redirect got them; a redirected case adds its
    // target as a later entry.
    QStringList seen;
    const GlobalRedirect global = [&](const RouteLocation& location) -> std::optional<QString> {
        seen << location.text;
        if (location.path == QStringLiteral("/shows/new"))
            return QStringLiteral("/login");
        return std::nullopt;
    };
    struct Case {
        QString written;
        QString seen;
        QString landed;
    };
    // The second case shows that query and fragment survive the cleaning of the path. The last has
    // no route, yet its location still comes back as "/".
    const Case cases[] = {
        {QStringLiteral("//shows/new"), QStringLiteral("/shows/new"), QStringLiteral("/login")},
        {QStringLiteral("/shows//new/?a=1#b"), QStringLiteral("/shows/new?a=1#b"), QStringLiteral("/login")},
        {QStringLiteral("///shows///9//"), QStringLiteral("/shows/9"), QStringLiteral("/shows/9")},
        {QString(), QStringLiteral("/"), QStringLiteral("/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        // Without this, the first entry would still be the one from the case before.
        seen.clear();
        const auto result = resolveLocation(routes, global, RouteLocation::parse(c.written), {});
        // first() needs a list that is not empty, so the test stops here if the redirect never
        // ran.
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.first(), c.seen);
        EXPECT_EQ(result.location.text, c.landed);
    }
}

} // namespace
} // namespace dadav
