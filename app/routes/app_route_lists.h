// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the app's route table is joined from the lists: the features' (app_feature_routes.cpp) and
// the pages this folder still holds (app_routes_branches.cpp).

#include "core/router/feature_routes.h"

#include <QStringList>

#include <vector>

namespace dadav::routes {

// The pages whose screens are not built yet, with the redirects and hand-off pages of the branches.
[[nodiscard]] std::vector<PlacedRoute> unbuiltPages();

struct JoinedRoutes {
    std::vector<Route> top;
    std::vector<std::vector<Route>> branches;
};

// `top`, then every placed route where it asks to go, in the order given: the branches are those
// that open at `branchHomes` (a branch's home route comes first whoever places it), and a child
// joins its parent's children before the first parameter child, so "/vault/new" never opens an
// item with the id "new". A place that names no branch or no route throws std::logic_error.
[[nodiscard]] JoinedRoutes joinRoutes(std::vector<Route> top, const QStringList& branchHomes,
                                      std::vector<PlacedRoute> placed);

// The route whose whole path is `path`; throws std::logic_error when there is none.
[[nodiscard]] Route& routeAt(JoinedRoutes& routes, const QString& path);

} // namespace dadav::routes
