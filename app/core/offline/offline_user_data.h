// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace dadav {

class OfflineCacheStore;

// Empties one member's queue of offline writes. The queue belongs to a feature (the vault's
// outbox), which this folder must not know, so it comes in as a function.
using ClearMemberOutbox = std::function<QCoro::Task<void>(QString member)>;

// Removes a member's offline data: their snapshots and, when `clearOutbox`, their queued writes
// (emptied first, then the whole member folder goes); without it the outbox folder stays. Fails
// with the first error. Callers run it as a job of the offline refresh gate.
//
// The member's Offline access preferences and the shared offline images are not touched yet: they
// join this removal once the Offline access setting lives here.
QCoro::Task<void> clearOfflineUserData(OfflineCacheStore& cache, ClearMemberOutbox clearOutboxOf,
                                       QString member, bool clearOutbox);

} // namespace dadav
