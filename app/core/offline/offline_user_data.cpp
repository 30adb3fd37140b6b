// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_user_data.h"

#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_images.h"
#include "core/prefs/preferences.h"

#include <exception>
#include <stdexcept>

namespace dadav {

const Provider<ClearMemberOutbox> clearMemberOutboxProvider(
    [](Ref&) -> ClearMemberOutbox {
        return [](QString) -> QCoro::Task<void> {
            throw std::logic_error("No outbox is bound to clearMemberOutboxProvider");
            co_return;
        };
    },
    {.name = "clearMemberOutboxProvider"});

QCoro::Task<void> clearOfflineUserData(OfflineCacheStore& cache, ClearMemberOutbox clearOutboxOf,
                                       QString member, bool clearOutbox) {
    // Emptied through its own store, in the member's chain, so that a queue operation that is
    // running finishes before the folder goes.
    if (clearOutbox && clearOutboxOf)
        co_await clearOutboxOf(member);
    co_await cache.clearUser(member, !clearOutbox);
}

QCoro::Task<void> clearOfflineUserData(OfflineCacheStore& cache, ClearMemberOutbox clearOutboxOf,
                                       QString member, bool clearOutbox, OfflineDataStores stores) {
    if (stores.preferences) {
        const QStringList keys{QStringLiteral("offline_access_last_sync_v1:") + member,
                               offlineAccessPreferenceKeyFor(member), QStringLiteral("ebay_ship_from")};
        for (const QString& key : keys) {
            try {
                if (stores.preferences->contains(key))
                    stores.preferences->remove(key);
            } catch (const PreferencesWriteError&) {
                throw std::runtime_error("Could not clear offline preferences");
            }
        }
    }
    if (clearOutbox && clearOutboxOf)
        co_await clearOutboxOf(member);
    std::exception_ptr first;
    try {
        auto snapshots = cache.clearUser(member, !clearOutbox);
        co_await std::move(snapshots);
    } catch (...) {
        first = std::current_exception();
    }
    if (stores.images) {
        try {
            auto pictures = stores.images->clear();
            co_await std::move(pictures);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

} // namespace dadav
