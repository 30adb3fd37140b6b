// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What one feature adds to the app: its pages, each with the place it takes in the app's route
// table, and the factories of the screens those pages name. A feature's ui/ folder returns one
// `FeatureRoutes` from `<feature>Routes(...)`; app/routes joins the lists into the table and the
// screens. Only the type of a factory is here: this library makes no widget.

#include "core/router/route.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace dadav {

class ProviderContainer;

// Makes the screen of `page` for the window whose container is `container`.
using ScreenFactory =
    std::function<QWidget*(const PageDescription& page, ProviderContainer& container, QWidget* parent)>;

struct ScreenEntry {
    QString screen; // the class name the pages give
    ScreenFactory make;
};

// The entry of a screen that needs nothing but the window's container: `Screen(container, parent)`.
template <typename Screen>
[[nodiscard]] ScreenEntry containerScreen(QString screen) {
    return {std::move(screen),
            [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                return new Screen(container, parent);
            }};
}

// A route and where it joins the table: above the shell, at the top of the shell branch that
// opens at `at`, or as a child of the route whose whole path is `at` ("/vault", "/vault/:id").
struct PlacedRoute {
    enum class Place { AboveShell, InBranch, Under };
    Place place = Place::AboveShell;
    QString at;
    Route route;
};

[[nodiscard]] PlacedRoute aboveShell(Route route);
[[nodiscard]] PlacedRoute inBranch(const QString& branchHome, Route route);
[[nodiscard]] PlacedRoute under(const QString& parentPath, Route route);

struct FeatureRoutes {
    std::vector<PlacedRoute> routes;
    std::vector<ScreenEntry> screens;
};

// What the app hands every list when it makes the table.
struct FeatureRouteInputs {
    QString backendProjectAddress; // the backend project's address, for the item editor
};

using FeatureRouteList = FeatureRoutes (*)(const FeatureRouteInputs& inputs);

} // namespace dadav
