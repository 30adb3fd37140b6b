// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_user_data.h"

#include "core/offline/offline_cache_store.h"

namespace dadav {

QCoro::Task<void> clearOfflineUserData(OfflineCacheStore& cache, ClearMemberOutbox clearOutboxOf,
                                       QString member, bool clearOutbox) {
    // Emptied through its own store, in the member's chain, so that a queue operation that is
    // running finishes before the folder goes.
    if (clearOutbox && clearOutboxOf)
        co_await clearOutboxOf(member);
    co_await cache.clearUser(member, !clearOutbox);
}

} // namespace dadav
