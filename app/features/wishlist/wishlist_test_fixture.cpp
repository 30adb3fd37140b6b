// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_test_fixture.h"

#include "core/backend/session_providers.h"
#include "testing/run_task.h"

namespace dadav::test {

// Wires a repository to a backend client and a snapshot cache in a temporary folder. The cache's
// hooks read and write this object's own fields, so it must stay where it is while the cache
// lives.
WishlistFixture::WishlistFixture(std::shared_ptr<BackendClient> client, Clock& clock,
                                 std::shared_ptr<ApiClient> api)
    : backend(std::move(client)) {
    OfflineCacheHooks hooks{
        .isCurrentUser = signedInMemberCheck(backend),
        .isOfflineAccessEnabled = [this](const QString&) { return offlineAccess; },
        .notifyChanged = [this] { ++cacheChanges; },
    };
    cache = std::make_shared<OfflineCacheStore>(dir.path(), std::move(hooks), clock);
    repo = std::make_unique<WishlistRepository>(backend, cache, std::move(api));
}

WishlistFixture::~WishlistFixture() {
    // Background refreshes the cache started must end before the stores go.
    drainEvents();
}

QString WishlistFixture::member() const {
    return signedInUserId(*backend).value_or(QString());
}

std::optional<OfflineCacheEntry> WishlistFixture::entry(const QString& key) {
    return runTask(cache->readJson(member(), key));
}

bool WishlistFixture::stale(const QString& key) {
    // Stale means a fetch time equal to the Unix epoch. A missing entry gives false as well, so
    // false alone does not tell fresh from gone.
    const auto stored = entry(key);
    return stored && stored->fetchedAt == Timestamp::unixEpoch();
}

} // namespace dadav::test
