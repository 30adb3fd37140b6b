// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_providers.h"

#include "core/backend/auth_client.h"
#include "core/offline/cached_read.h"
#include "core/platform/app_environment_providers.h"
#include "core/prefs/preferences.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::drainEvents;
using test::runTask;

const QString kWindowMember = QStringLiteral("u-1");

// Counts how often a screen-like provider that shows cached data is rebuilt.
int cacheWatcherBuilds = 0;
const Provider<int> cacheWatcherProvider(
    [](Ref& ref) {
        ++cacheWatcherBuilds;
        return ref.watch(offlineCacheRevisionProvider);
    },
    {.name = "cacheWatcherProvider"});

// A repository whose one read answers how often it ran, and the provider that shows it.
struct CountingRepository {
    int reads = 0;
    QCoro::Task<int> count() { co_return ++reads; }
};
const Provider<std::shared_ptr<CountingRepository>>
    countingRepositoryProvider([](Ref&) { return std::make_shared<CountingRepository>(); },
                               {.name = "countingRepositoryProvider"});
const FutureProvider<int> countedReadProvider(
    [](Ref& ref) {
        return cachedRead(ref, countingRepositoryProvider, [](CountingRepository& r) { return r.count(); });
    },
    {.name = "countedReadProvider"});

class OfflineProvidersTest : public ::testing::Test {
protected:
    // A window over a new client, signed in as kWindowMember or signed out; earlier clients stay until
    // the end of the test, as what their window started may still refer to them.
    void start(bool signedIn) {
        backends.push_back(std::make_unique<test::ScriptedBackend>(
            test::ScriptedBackendOptions{.member = signedIn ? kWindowMember : QString()}));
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
    preferences->setBool(offlineAccessPreferenceKeyFor(kWindowMember), true);
    preferences->setBool(offlineAccessPreferenceKeyFor(QStringLiteral("u-2")), true);
    start(true);
    auto watching = container->listen(cacheWatcherProvider, [](const auto&, int) {});
    const int buildsBefore = cacheWatcherBuilds;
    const auto cache = container->read(offlineCacheStoreProvider);

    EXPECT_TRUE(runTask(cache->writeJson(kWindowMember, QStringLiteral("vault_list"), Json::array({1, 2}))));
    drainEvents();
    EXPECT_EQ(container->read(offlineCacheRevisionProvider), 1);
    EXPECT_EQ(cacheWatcherBuilds, buildsBefore + 1);
    EXPECT_TRUE(runTask(cache->readJson(kWindowMember, QStringLiteral("vault_list"))));

    // Another member's data never lands while this one is signed in.
    EXPECT_FALSE(
        runTask(cache->writeJson(QStringLiteral("u-2"), QStringLiteral("vault_list"), Json::array())));
    EXPECT_FALSE(
        std::filesystem::exists(cache->entryFile(QStringLiteral("u-2"), QStringLiteral("vault_list"))));

    // With Offline access off nothing is stored.
    preferences->setBool(offlineAccessPreferenceKeyFor(kWindowMember), false);
    EXPECT_FALSE(runTask(cache->writeJson(kWindowMember, QStringLiteral("other"), Json::array())));
    EXPECT_FALSE(std::filesystem::exists(cache->entryFile(kWindowMember, QStringLiteral("other"))));
}

TEST_F(OfflineProvidersTest, ACachedReadRunsAgainOnACacheChangeAndAMemberChangeButNotOnARenewal) {
    start(true);
    auto watching = container->listen(countedReadProvider, [](const auto&, const auto&) {});
    const auto reads = [this] {
        drainEvents();
        const auto value = container->read(countedReadProvider);
        return value.isData() ? value.value() : -1;
    };
    EXPECT_EQ(reads(), 1);

    container->notifier(offlineCacheRevisionProvider).setState(1);
    EXPECT_EQ(reads(), 2);

    // The same member with a renewed token reads nothing again.
    auto& backend = *backends.back();
    backend.server.on(
        "POST", QStringLiteral("/auth/v1/token"),
        test::ScriptedResponse::json(200, backend.sessionJson({.member = kWindowMember,
                                                               .accessToken = QStringLiteral("access-2"),
                                                               .expiresIn = std::chrono::seconds(7200)})));
    (void)runTask(client->auth().refreshSession());
    EXPECT_EQ(client->auth().currentSession()->accessToken, QStringLiteral("access-2"));
    EXPECT_EQ(reads(), 2);

    backends.back()->server.on("POST", QStringLiteral("/auth/v1/logout"),
                               test::ScriptedResponse::json(204, ""));
    runTask(client->auth().signOut());
    EXPECT_EQ(reads(), 3);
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
