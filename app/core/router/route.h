// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/route_location.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace dadav {

struct Route;
struct RouteMatch;

// What a route's page shows: the screen's class name and the arguments its builder read from the
// location. The widget layer turns it into a screen; two equal descriptions show the same page.
struct PageDescription {
    QString screen;
    QVariantMap arguments;

    friend bool operator==(const PageDescription&, const PageDescription&) = default;
};

using PageBuilder = std::function<PageDescription(const RouteMatch&)>;
// A route's own redirect: the new location, or none to let the match stand.
using RouteRedirect = std::function<std::optional<QString>(const RouteMatch&)>;
using AsyncRouteRedirect = std::function<QCoro::Task<std::optional<QString>>(RouteMatch)>;
// Asked before the router leaves the route for a location outside it: none lets it go; a text
// refuses, and is the notice the member sees.
using LeaveGuard = std::function<std::optional<QString>(const RouteMatch& from, const RouteMatch& to)>;
// The redirect that runs before every navigation, given the requested location.
using GlobalRedirect = std::function<std::optional<QString>(const RouteLocation&)>;

struct Route {
    // Absolute ("/vault") at the top level and directly in a branch; relative ("edit", ":id/edit")
    // for children. A ":name" segment matches any one segment.
    QString path;
    PageBuilder page;
    RouteRedirect redirect;
    AsyncRouteRedirect asyncRedirect;
    LeaveGuard leaveGuard;
    // Shown by the root navigator, above the shell, although it lies inside a branch.
    bool rootNavigator = false;
    std::vector<Route> children;

    // Filled by RouteTable: the pattern's segments.
    QList<QString> segments;
};

// One matched route of a location, outermost first.
struct MatchedRoute {
    const Route* route = nullptr;
    QString path;                   // the part of the location's path this route and its parents matched
    QHash<QString, QString> params; // the ones this route's own segments captured
};

struct RouteMatch {
    RouteLocation location;
    QVariant extra;
    QHash<QString, QString> params; // percent-decoded once
    std::vector<MatchedRoute> chain;
    int branch = -1; // the shell branch, or -1 outside the shell

    [[nodiscard]] const Route& leaf() const { return *chain.back().route; }
    // The path parameter `name`; the empty text when the route has none of that name.
    [[nodiscard]] QString param(const QString& name) const { return params.value(name); }
    [[nodiscard]] std::optional<QString> query(const QString& name) const {
        return location.queryValue(name);
    }
    [[nodiscard]] bool contains(const Route& route) const;
};

// The routes above the shell, then the shell's branches, each a list of routes. Matching tries the
// top-level routes in order, then the branches in order; children in the order given.
class RouteTable final {
public:
    RouteTable() = default;
    RouteTable(std::vector<Route> top, std::vector<std::vector<Route>> branches);

    [[nodiscard]] const std::vector<Route>& top() const { return m_top; }
    [[nodiscard]] const std::vector<std::vector<Route>>& branches() const { return m_branches; }

    // The routes that `location` matches; none when no route does. Pure: no redirect runs.
    [[nodiscard]] std::optional<RouteMatch> match(const RouteLocation& location, QVariant extra = {}) const;
    [[nodiscard]] std::optional<RouteMatch> match(const QString& location) const {
        return match(RouteLocation::parse(location));
    }

private:
    std::vector<Route> m_top;
    std::vector<std::vector<Route>> m_branches;
};

// Where a location ends after the synchronous redirects.
struct Resolution {
    enum class Kind {
        Matched,      // `match` is the page stack's location
        NotFound,     // no route matches `location`
        TooManyHops,  // the redirects did not settle within the limit
        Asynchronous, // `match` holds a route whose asynchronous redirect must run next
    };
    Kind kind = Kind::NotFound;
    RouteLocation location;
    std::optional<RouteMatch> match;
    const Route* pending = nullptr; // the route of the asynchronous redirect
    int hops = 0;
};

inline constexpr int kDefaultRedirectLimit = 10;

// Runs the global redirect, then the matched routes' own redirects (outermost first), again on
// every new location, until one stands, no route matches, an asynchronous redirect is due, or
// `limit` hops have passed. A redirect to the same location lets it stand. Pure.
[[nodiscard]] Resolution resolveLocation(const RouteTable& table, const GlobalRedirect& global,
                                         RouteLocation location, QVariant extra, int hopsSoFar = 0,
                                         int limit = kDefaultRedirectLimit);

} // namespace dadav
