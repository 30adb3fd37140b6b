// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/backend_reachability.h"
#include "core/platform/connectivity.h"
#include "core/state/provider.h"

#include <QStringList>

#include <memory>

namespace dadav {

// The platform's connectivity service (tests override it with a FakeConnectivity).
extern const Provider<std::shared_ptr<Connectivity>> connectivityProvider;

// One check when first read (or after an invalidation), then every change the platform reports;
// a list equal to the one before is not reported again. A fresh check also probes a silent backend
// at once.
extern const StreamProvider<QStringList> connectivityResultsProvider;

// Whether the window's backend answers. The default watches nothing and always answers; start-up
// puts in place one that follows the backend client's traffic (watchBackendTraffic).
extern const Provider<std::shared_ptr<BackendReachability>> backendReachabilityProvider;
// The reachability's answering(), followed.
extern const Provider<bool> backendAnsweringProvider;

// Online while the device has a network interface and the backend answers. Until a connectivity
// list is known (the first check still runs, or failed without an earlier list) the interface
// counts as there; a backend that gives no answer (refused, timed out) makes the device offline
// until it answers again.
extern const Provider<bool> isOnlineProvider;

} // namespace dadav
