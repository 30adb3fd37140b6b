// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_providers.h"

#include "core/backend/auth_client.h"
#include "core/backend/session_providers.h"
#include "core/backend/session_store.h"
#include "core/backend/supabase_init.h"
#include "core/offline/cached_read.h"
#include "core/platform/app_environment_providers.h"
#include "core/prefs/preferences.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::drainEvents;
using test::runTask;

const QString kMember = QStringLiteral("u-1");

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

Json sessionFor(const QString& member, const char* accessToken, std::int64_t expiresAt) {
    return Json{{"access_token", accessToken},
                {"expires_at", expiresAt},
                {"expires_in", 3600},
                {"refresh_token", "refresh-1"},
                {"user", {{"id", member.toStdString()}}}};
}

class OfflineProvidersTest : public ::testing::Test {
protected:
    void start(bool signedIn) {
        auto store = std::make_shared<InMemorySessionStore>();
        if (signedIn) {
            const auto now =
                std::chrono::duration_cast<std::chrono::seconds>(clock.nowUtc().sinceEpoch()).count();
            store->put(QStringLiteral("sb-127-auth-token"),
                       dumpJson(sessionFor(kMember, "access-1", now + 3600)));
        }
        client = runTask(
            initSupabase({.url = backend.url(), .anonKey = QStringLiteral("anon-key")}, store, clock));
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWithValue(supabaseProvider, client),
            overrideWithValue(preferencesProvider, std::shared_ptr<Preferences>(preferences)),
            overrideWithValue(appSupportDirProvider, dir.path())});
    }

    test::ScriptedHttpServer backend;
    test::ManualClock clock;
    TempDir dir;
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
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
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock.nowUtc().sinceEpoch()).count();
    backend.on("POST", QStringLiteral("/auth/v1/token"),
               test::ScriptedResponse::json(200, dumpJson(sessionFor(kMember, "access-2", now + 7200))));
    (void)runTask(client->auth().refreshSession());
    EXPECT_EQ(client->auth().currentSession()->accessToken, QStringLiteral("access-2"));
    EXPECT_EQ(reads(), 2);

    backend.on("POST", QStringLiteral("/auth/v1/logout"), test::ScriptedResponse::json(204, ""));
    runTask(client->auth().signOut());
    EXPECT_EQ(reads(), 3);
}

TEST_F(OfflineProvidersTest, TheGateAndStoresAreOnePerContainer) {
    start(true);
    EXPECT_EQ(container->read(offlineRefreshGateProvider), container->read(offlineRefreshGateProvider));
    EXPECT_EQ(container->read(offlineCacheStoreProvider), container->read(offlineCacheStoreProvider));
    ProviderContainer other(
        {overrideWithValue(supabaseProvider, client),
         overrideWithValue(preferencesProvider, std::shared_ptr<Preferences>(preferences)),
         overrideWithValue(appSupportDirProvider, dir.path())});
    EXPECT_NE(other.read(offlineRefreshGateProvider), container->read(offlineRefreshGateProvider));
}

} // namespace
} // namespace dadav
