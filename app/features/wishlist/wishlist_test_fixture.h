// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test equipment: a wishlist repository over one backend client with its own snapshot cache in a
// throw-away folder and a switchable Offline access setting.

#include "core/backend/auth_client.h"
#include "core/backend/backend_client.h"
#include "core/offline/offline_cache_store.h"
#include "features/wishlist/wishlist_repository.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <memory>

namespace dadav::test {

class WishlistFixture final {
public:
    explicit WishlistFixture(std::shared_ptr<BackendClient> client, Clock& clock = Clock::system())
        : backend(std::move(client)) {
        std::weak_ptr<BackendClient> weak = backend;
        OfflineCacheHooks hooks{
            .isCurrentUser =
                [weak](const QString& member) {
                    const auto c = weak.lock();
                    const auto& session = c ? c->auth().currentSession() : std::nullopt;
                    return session && session->user.id == member;
                },
            .isOfflineAccessEnabled = [this](const QString&) { return offlineAccess; },
            .notifyChanged = [this] { ++cacheChanges; },
        };
        cache = std::make_shared<OfflineCacheStore>(dir.path(), std::move(hooks), clock);
        repo = std::make_unique<WishlistRepository>(backend, cache);
    }
    ~WishlistFixture() { drainEvents(); }
    WishlistFixture(const WishlistFixture&) = delete;
    WishlistFixture& operator=(const WishlistFixture&) = delete;

    [[nodiscard]] QString member() const { return backend->auth().currentSession()->user.id; }
    // The stored entry under `key` for the signed-in member.
    [[nodiscard]] std::optional<OfflineCacheEntry> entry(const QString& key) {
        return runTask(cache->readJson(member(), key));
    }

    std::shared_ptr<BackendClient> backend;
    TempDir dir;
    bool offlineAccess = false;
    int cacheChanges = 0;
    std::shared_ptr<OfflineCacheStore> cache;
    std::unique_ptr<WishlistRepository> repo;
};

} // namespace dadav::test
