// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/connectivity.h"
#include "core/state/provider.h"

#include <QStringList>

#include <memory>

namespace dadav {

// The platform's connectivity service (tests override it with a FakeConnectivity).
extern const Provider<std::shared_ptr<Connectivity>> connectivityProvider;

// One check when first read (or after an invalidation), then every change the platform reports;
// a list equal to the one before is not reported again.
extern const StreamProvider<QStringList> connectivityResultsProvider;

// Online until a list says otherwise: while the first check runs, or when it failed without an
// earlier list, the device counts as online. Says nothing about whether the backend answers.
extern const Provider<bool> isOnlineProvider;

} // namespace dadav
