// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test equipment: a wishlist repository over one backend client with its own snapshot cache in a
// throw-away folder and a switchable Offline access setting.

#include "core/api/api_client.h"
#include "core/backend/backend_client.h"
#include "core/offline/offline_cache_store.h"
#include "features/wishlist/wishlist_repository.h"
#include "testing/temp_dir.h"

#include <memory>
#include <optional>

namespace dadav::test {

class WishlistFixture final {
public:
    explicit WishlistFixture(std::shared_ptr<BackendClient> client, Clock& clock = Clock::system(),
                             std::shared_ptr<ApiClient> api = nullptr);
    ~WishlistFixture();
    WishlistFixture(const WishlistFixture&) = delete;
    WishlistFixture& operator=(const WishlistFixture&) = delete;

    // The signed-in member's id; empty when signed out.
    [[nodiscard]] QString member() const;
    // The stored entry under `key` for the signed-in member.
    [[nodiscard]] std::optional<OfflineCacheEntry> entry(const QString& key);
    // Whether the entry under `key` is there and marked stale.
    [[nodiscard]] bool stale(const QString& key);

    std::shared_ptr<BackendClient> backend;
    TempDir dir;
    bool offlineAccess = false;
    int cacheChanges = 0;
    std::shared_ptr<OfflineCacheStore> cache;
    std::unique_ptr<WishlistRepository> repo;
};

} // namespace dadav::test
