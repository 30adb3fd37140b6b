// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace dadav {

class OfflineCacheStore;
class OfflineImageCacheManager;
class Preferences;

// The stores beside the snapshots that hold a member's offline data.
struct OfflineDataStores {
    Preferences* preferences = nullptr;
    OfflineImageCacheManager* images = nullptr;
};

// Empties one member's queue of offline writes. The queue belongs to a feature (the vault's
// outbox), which this folder must not know, so it comes in as a function.
using ClearMemberOutbox = std::function<QCoro::Task<void>(QString member)>;
// What sign-out calls to empty a member's queued writes, bound in the window's container to the
// features that queue them. Unbound, it fails: a member's writes are never silently kept.
extern const Provider<ClearMemberOutbox> clearMemberOutboxProvider;

// Removes a member's offline data: their snapshots and, when `clearOutbox`, their queued writes
// (emptied first, then the whole member folder goes); without it the outbox folder stays. Fails
// with the first error. Callers run it as a job of the offline refresh gate.
QCoro::Task<void> clearOfflineUserData(OfflineCacheStore& cache, ClearMemberOutbox clearOutboxOf,
                                       QString member, bool clearOutbox);
// The same, and first the member's Offline access preferences with the device's "ebay_ship_from"
// (a refused removal fails with "Could not clear offline preferences" and touches nothing else),
// then the snapshots and the whole offline picture store side by side (the pictures are shared by
// every member of the device); the first error is passed on after both ran.
QCoro::Task<void> clearOfflineUserData(OfflineCacheStore& cache, ClearMemberOutbox clearOutboxOf,
                                       QString member, bool clearOutbox, OfflineDataStores stores);

} // namespace dadav
