// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/router/feature_routes.h"

namespace dadav {

PlacedRoute aboveShell(Route route) {
    return {PlacedRoute::Place::AboveShell, QString(), std::move(route)};
}

PlacedRoute inBranch(const QString& branchHome, Route route) {
    return {PlacedRoute::Place::InBranch, branchHome, std::move(route)};
}

PlacedRoute under(const QString& parentPath, Route route) {
    return {PlacedRoute::Place::Under, parentPath, std::move(route)};
}

} // namespace dadav
