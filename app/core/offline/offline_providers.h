// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_images.h"
#include "core/offline/offline_refresh_gate.h"
#include "core/state/provider.h"

#include <memory>

namespace dadav {

// Raised on every change of the offline snapshot cache; screens that show cached data watch it.
extern const StateProvider<int> offlineCacheRevisionProvider;

// The snapshot cache under the application-support folder: it writes only for the signed-in
// member, only while that member's Offline access is on, and raises offlineCacheRevisionProvider.
extern const Provider<std::shared_ptr<OfflineCacheStore>> offlineCacheStoreProvider;

// The one lock over offline data.
extern const Provider<std::shared_ptr<OfflineRefreshGate>> offlineRefreshGateProvider;

// Whether Offline access is on for the signed-in member (false when signed out): the stored setting,
// read again whenever the member changes or the offline cache's revision is raised (as turning the
// setting on or off does).
extern const Provider<bool> offlineAccessEnabledProvider;

// The device's one offline picture store.
extern const Provider<std::shared_ptr<OfflineImageCacheManager>> offlineImageCacheManagerProvider;

} // namespace dadav
