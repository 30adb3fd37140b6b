// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_providers.h"

#include "core/backend/auth_client.h"
#include "core/offline/vault_errors.h"
#include "core/platform/app_environment_providers.h"
#include "core/prefs/preferences.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

#include <fstream>

namespace dadav {
namespace {

using test::drainEvents;
using test::runTask;

const QString kMember = QStringLiteral("u-1");

template <typename T>
QCoro::Task<T> awaited(SharedFuture<T> future) {
    co_return co_await future;
}

std::vector<VaultMutation> outboxOf(ProviderContainer& container) {
    return runTask(awaited(container.future(vaultOutboxProvider)));
}

// Counts how often a screen-like provider that shows cached data is rebuilt.
int cacheWatcherBuilds = 0;
const Provider<int> cacheWatcherProvider(
    [](Ref& ref) {
        ++cacheWatcherBuilds;
        return ref.watch(offlineCacheRevisionProvider);
    },
    {.name = "cacheWatcherProvider"});

class OfflineProvidersTest : public ::testing::Test {
protected:
    // A window over a new client, signed in as kMember or signed out; earlier clients stay until
    // the end of the test, as what their window started may still refer to them.
    void start(bool signedIn) {
        backends.push_back(std::make_unique<test::ScriptedBackend>(
            test::ScriptedBackendOptions{.member = signedIn ? kMember : QString()}));
        client = backends.back()->client;
        container = window().container();
    }
    [[nodiscard]] WindowOverrides window() {
        return test::windowContainer(*backends.back(), dir).preferences(preferences);
    }

    TempDir dir;
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    std::vector<std::unique_ptr<test::ScriptedBackend>> backends;
    std::shared_ptr<BackendClient> client;
    std::unique_ptr<ProviderContainer> container;
};

TEST_F(OfflineProvidersTest, ACacheWriteRaisesTheRevisionAndOnlyTheSignedInMembersDataIsKept) {
    preferences->setBool(offlineAccessPreferenceKeyFor(kMember), true);
    preferences->setBool(offlineAccessPreferenceKeyFor(QStringLiteral("u-2")), true);
    start(true);
    auto watching = container->listen(cacheWatcherProvider, [](const auto&, int) {});
    const int buildsBefore = cacheWatcherBuilds;
    const auto cache = container->read(offlineCacheStoreProvider);

    EXPECT_TRUE(runTask(cache->writeJson(kMember, QStringLiteral("vault_list"), Json::array({1, 2}))));
    drainEvents();
    EXPECT_EQ(container->read(offlineCacheRevisionProvider), 1);
    EXPECT_EQ(cacheWatcherBuilds, buildsBefore + 1);
    EXPECT_TRUE(runTask(cache->readJson(kMember, QStringLiteral("vault_list"))));

    // Another member's data never lands while this one is signed in.
    EXPECT_FALSE(
        runTask(cache->writeJson(QStringLiteral("u-2"), QStringLiteral("vault_list"), Json::array())));
    EXPECT_FALSE(
        std::filesystem::exists(cache->entryFile(QStringLiteral("u-2"), QStringLiteral("vault_list"))));

    // With Offline access off nothing is stored.
    preferences->setBool(offlineAccessPreferenceKeyFor(kMember), false);
    EXPECT_FALSE(runTask(cache->writeJson(kMember, QStringLiteral("other"), Json::array())));
    EXPECT_FALSE(std::filesystem::exists(cache->entryFile(kMember, QStringLiteral("other"))));
}

TEST_F(OfflineProvidersTest, TheOutboxIsTheSignedInMembersQueueAndEmptyWhenSignedOut) {
    start(false);
    EXPECT_TRUE(outboxOf(*container).empty());

    start(true);
    auto watching = container->listen(vaultOutboxProvider, [](const auto&, const auto&) {});
    EXPECT_TRUE(outboxOf(*container).empty());
    const auto outbox = container->read(vaultOutboxStoreProvider);
    runTask(outbox->enqueue(kMember, VaultMutationOp::Update, QStringLiteral("k1"), Json{{"name", "Leek"}},
                            std::nullopt));
    drainEvents();
    EXPECT_EQ(container->read(vaultOutboxRevisionProvider), 1);
    const auto queued = outboxOf(*container);
    ASSERT_EQ(queued.size(), 1U);
    EXPECT_EQ(queued[0].id, QStringLiteral("k1"));

    // A queue file that cannot be trusted is an error value, not an empty queue.
    {
        std::ofstream broken(outbox->file(kMember), std::ios::trunc);
        broken << "{broken";
    }
    container->invalidate(vaultOutboxProvider);
    EXPECT_THROW((void)outboxOf(*container), VaultOutboxReadException);

    // Signing out empties it.
    backends.back()->server.on("POST", QStringLiteral("/auth/v1/logout"),
                               test::ScriptedResponse::json(204, ""));
    runTask(client->auth().signOut());
    drainEvents();
    EXPECT_TRUE(outboxOf(*container).empty());
}

TEST_F(OfflineProvidersTest, TheGateAndStoresAreOnePerContainer) {
    start(true);
    EXPECT_EQ(container->read(offlineRefreshGateProvider), container->read(offlineRefreshGateProvider));
    EXPECT_EQ(container->read(offlineCacheStoreProvider), container->read(offlineCacheStoreProvider));
    const auto other = window().container();
    EXPECT_NE(other->read(offlineRefreshGateProvider), container->read(offlineRefreshGateProvider));
}

} // namespace
} // namespace dadav
