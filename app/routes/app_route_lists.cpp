// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/app_route_lists.h"

#include <algorithm>
#include <stdexcept>

namespace dadav::routes {

namespace {

// Merges separately written route lists into one set of top routes and shell branches. joinRoutes
// first puts down the routes that stand on their own, then attaches children in repeated rounds,
// looking parents up by whole path with findRoute and inserting through addChild. A place that
// cannot be found ends the join with an exception instead of a table with a page missing. routeAt
// uses the same lookup afterwards, so that a caller can change a joined route in place.
bool startsWithParameter(const Route& route) {
    return route.path.startsWith(u':');
}

// Literal children keep their order and stay ahead of the parameter ones, which go last: adding
// "trash" to a list holding ":id" gives "trash", ":id".
void addChild(std::vector<Route>& children, Route route) {
    const auto at = startsWithParameter(route)
                        ? children.end()
                        : std::find_if(children.begin(), children.end(), startsWithParameter);
    children.insert(at, std::move(route));
}

// Depth first, building each route's whole path from its parent's. Parameters are compared as
// written, so "/vault/:id" finds the route declared that way and "/vault/7" does not. A route is
// entered only when the path continues below it, and the search moves on to its siblings if
// nothing is found inside.
Route* findRoute(std::vector<Route>& routes, const QString& parent, const QString& path) {
    for (Route& route : routes) {
        const QString whole = route.path.startsWith(u'/') ? route.path : parent + u'/' + route.path;
        if (whole == path)
            return &route;
        if (path.startsWith(whole + u'/'))
            if (Route* inner = findRoute(route.children, whole, path))
                return inner;
    }
    return nullptr;
}

Route* findRoute(JoinedRoutes& routes, const QString& path) {
    if (Route* found = findRoute(routes.top, QString(), path))
        return found;
    for (auto& branch : routes.branches)
        if (Route* found = findRoute(branch, QString(), path))
            return found;
    return nullptr;
}

std::logic_error placeError(const QString& what, const PlacedRoute& placed) {
    return std::logic_error(QStringLiteral("the route table has no %1 \"%2\" for \"%3\"")
                                .arg(what, placed.at, placed.route.path)
                                .toStdString());
}

} // namespace

JoinedRoutes joinRoutes(std::vector<Route> top, const QStringList& branchHomes,
                        std::vector<PlacedRoute> placed) {
    JoinedRoutes joined{std::move(top),
                        std::vector<std::vector<Route>>(static_cast<std::size_t>(branchHomes.size()))};
    std::vector<PlacedRoute> children;
    for (PlacedRoute& entry : placed) {
        switch (entry.place) {
        case PlacedRoute::Place::AboveShell:
            joined.top.push_back(std::move(entry.route));
            break;
        case PlacedRoute::Place::InBranch: {
            const qsizetype index = branchHomes.indexOf(entry.at);
            if (index < 0)
                throw placeError(QStringLiteral("branch"), entry);
            auto& branch = joined.branches[static_cast<std::size_t>(index)];
            // A branch switch opens the branch's first route.
            branch.insert(entry.route.path == entry.at ? branch.begin() : branch.end(),
                          std::move(entry.route));
            break;
        }
        case PlacedRoute::Place::Under:
            // Held back until every top and branch route is in, since the parent may come later in
            // the list.
            children.push_back(std::move(entry));
            break;
        }
    }
    // A child may name a parent that another child brings: place what can be placed until all are.
    while (!children.empty()) {
        std::vector<PlacedRoute> waiting;
        for (PlacedRoute& entry : children) {
            // The parent is looked up anew for each child and used at once, because an insertion
            // can move routes and leave older pointers dangling.
            if (Route* parent = findRoute(joined, entry.at))
                addChild(parent->children, std::move(entry.route));
            else
                waiting.push_back(std::move(entry));
        }
        // A round that placed nothing would repeat forever, so it throws. This also catches two
        // children that name each other as parent.
        if (waiting.size() == children.size())
            throw placeError(QStringLiteral("route"), waiting.front());
        children = std::move(waiting);
    }
    return joined;
}

// The reference points into the vectors of `routes`, so it holds only until one of them grows or
// is moved from.
Route& routeAt(JoinedRoutes& routes, const QString& path) {
    if (Route* found = findRoute(routes, path))
        return *found;
    throw std::logic_error(QStringLiteral("the route table has no route \"%1\"").arg(path).toStdString());
}

} // namespace dadav::routes
