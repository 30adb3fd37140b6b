// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The app's route table: the features' route lists joined with the routes that only redirect, the
// pages not built yet and the shell's six branches, and the page of an unmatched location.

#include "core/async/clock.h"
#include "core/router/feature_routes.h"
#include "core/router/route.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider.h"
#include "core/state/provider_container.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

// The services the routes call.
struct AppRouteServices {
    // The item a label code names, or none (the vault repository's lookup).
    std::function<QCoro::Task<std::optional<QString>>(QString code)> idForLabelCode;
    // Records a crash-report message through the privacy filter.
    std::function<void(const QString& message)> reportMessage;
    // The backend project's address, for the item editor.
    QString backendProjectAddress;
    Clock* clock = &Clock::system();
    // How long a label link waits for its lookup before it opens the vault.
    std::chrono::milliseconds labelLookupLimit = std::chrono::seconds(8);
};

extern const Provider<AppRouteServices> appRouteServicesProvider;

inline const QString kRouteNotFoundScreen = QStringLiteral("RouteNotFoundScreen");
inline const QString kRouteNotFoundText = QStringLiteral("Route not found: ");
inline const QString kRouteNotFoundMessage = QStringLiteral("route_not_found");
inline const QString kVaultLeaveNotice = QStringLiteral("Save or cancel your collection row before leaving.");
inline constexpr int kShellBranchCount = 6;

// Every feature's route list, in the order the table joins them (app_feature_routes.cpp).
[[nodiscard]] const std::vector<FeatureRouteList>& appFeatureRouteLists();

// The table, whose routes read providers through `ref` when they run.
[[nodiscard]] RouteTable appRouteTable(Ref ref, AppRouteServices services);
// The same table for matching only (its redirects and builders are never run).
[[nodiscard]] const RouteTable& appRoutePatterns();

// The page of a location that no route matches; each build reports "route_not_found" (without
// the location) through `report`.
[[nodiscard]] PageDescription routeNotFoundPage(const RouteLocation& location,
                                                const std::function<void(const QString&)>& report);

// The first location: "/start" for the platform's "/" (or none), else the platform's.
[[nodiscard]] QString initialAppLocation(const QString& platformLocation);

// Binds `routerProvider` in a window's container to the window's one router over this table: made
// once (its body only reads and listens), started at "/start", and refreshed on every change of
// the auth state and of the member's profile row.
[[nodiscard]] Override appRouterOverride();

// Binds core/router's `screenSlotsProvider` in a window's container to the fills of every feature's
// list, so that a screen shows the widgets other features place on it (start-up installs it).
[[nodiscard]] Override appScreenSlotsOverride();

// The back action of item screens: back when there is a page to go back to, else the collection.
void popOrGoToVault(Router& router);

} // namespace dadav
