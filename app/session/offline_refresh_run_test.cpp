// SPDX-License-Identifier: GPL-3.0-or-later
// The full offline refresh through the Offline access controller, over a scripted backend.
#include "session/offline_refresh_run.h"

#include "core/api/api_providers.h"
#include "core/backend/auth_client.h"
#include "core/backend/session_providers.h"
#include "core/media/media_providers.h"
#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_providers.h"
#include "core/platform/connectivity_providers.h"
#include "core/prefs/preferences.h"
#include "features/maintenance/maintenance_repository.h"
#include "features/vault/vault_outbox_store.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_test_harness.h"
#include "testing/fake_connectivity.h"
#include "testing/log_capture.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <QException>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::ScriptedResponse;

// Starts refreshes through the controller and checks what they leave in cache, preferences,
// outbox, state and log. SetUp stores the preference before it builds the container, so loading
// already runs one full refresh and each fixture test starts from a filled cache. A test then
// changes one thing, such as a stale entry, a queued write or a failing service, syncs again and
// compares. `awaitSync` wraps the controller's shared future in a task that `runTask` can run. The
// message for missing photos is tested on its own, without the fixture.
QCoro::Task<void> awaitSync(SharedFuture<void> sync) {
    co_await sync;
}

class OfflineRefreshRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        member = backend.client->auth().currentSession()->user.id;
        // Must be stored before the container exists: the controller finds it while loading and
        // begins the first refresh by itself.
        preferences->setBool(offlineAccessPreferenceKeyFor(member), true);
        const QByteArray row = R"({"id":"k1","user_id":")" + member.toUtf8() + R"(","brand":"Kept"})";
        // A query by id gets the bare object, the list of unsold pieces an array with that one
        // row, and any other query an empty array. Only the unsold list is counted, so `listReads`
        // tells how often a refresh fetched the collection.
        backend.server.on("GET", test::kKnives, [this, row](const test::RecordedRequest& r) {
            const QString query = r.decodedQuery();
            if (query.contains(QStringLiteral("sold_at=is.null")))
                ++listReads;
            if (query.contains(QStringLiteral("id=eq.")))
                return ScriptedResponse::json(200, row);
            return ScriptedResponse::json(200, query.contains(QStringLiteral("sold_at=is.null"))
                                                   ? QByteArray("[" + row + "]")
                                                   : QByteArray("[]"));
        });
        // All other tables are empty, which leaves k1 as the only item and no photo to download.
        for (const char* path :
             {"/rest/v1/knife_photos", "/rest/v1/labels", "/rest/v1/knife_labels", "/rest/v1/sub_vaults",
              "/rest/v1/daily_carry", "/rest/v1/wishlists", "/rest/v1/wishlist_items",
              "/rest/v1/maintenance_reminders", "/rest/v1/maintenance_log"})
            backend.server.on("GET", QString::fromUtf8(path), ScriptedResponse::json(200, "[]"));
        backend.server.on("GET", QStringLiteral("/rest/v1/portfolio_summary"),
                          ScriptedResponse::json(200, R"({"active_count":1,"sold_count":0})"));
        container =
            test::windowContainer(backend, dir)
                .preferences(preferences)
                .with(overrideWithValue(connectivityProvider, std::shared_ptr<Connectivity>(connectivity)))
                .with(overrideWithValue(apiClientProvider, std::shared_ptr<ApiClient>()))
                .with(overrideWith(memberMediaProjectProvider,
                                   [this](Ref& ref) {
                                       // Runs whenever the provider is built again, so a test can
                                       // make this one service fail after SetUp has succeeded.
                                       if (projectFailure)
                                           projectFailure();
                                       return ref.watch(supabaseProvider)->config().url;
                                   }))
                .with(offlineRefreshRunOverride())
                .container();
        listener = container->listen(offlineAccessControllerProvider, [](const auto&, const auto&) {});
        // The limits only guard against a run that never ends: on a loaded machine the load and the
        // first refresh have taken longer than a few seconds.
        ASSERT_TRUE(test::processEventsUntil([&] { return !state().loading; }, 60s));
        // Loading with Offline access on starts a refresh of its own: let it end first, with its result
        // or with its failure, which is then named.
        ASSERT_TRUE(test::processEventsUntil(
            [&] { return !state().syncing && (state().lastSyncedAt || state().message); }, 120s));
        // Without a recorded time the first refresh has failed, and the tests would start from an
        // empty cache; the message says why.
        ASSERT_TRUE(state().lastSyncedAt) << state().message.value_or(QString()).toStdString();
        cache = container->read(offlineCacheStoreProvider);
    }
    OfflineAccessState state() { return container->read(offlineAccessControllerProvider); }
    OfflineAccessController& controller() { return container->notifier(offlineAccessControllerProvider); }
    bool present(const QString& key) { return runTask(cache->readJson(member, key)).has_value(); }

    // Declared first and so destroyed last: the listener and the container are gone before the
    // backend they talk to.
    test::ScriptedBackend backend;
    TempDir dir;
    QString member;
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<test::FakeConnectivity> connectivity = std::make_shared<test::FakeConnectivity>();
    std::unique_ptr<ProviderContainer> container;
    ProviderListener listener;
    std::shared_ptr<OfflineCacheStore> cache;
    // Reset to 0 by a test before its own refresh, as the one in SetUp has counted already.
    int listReads = 0;
    std::function<void()> projectFailure; // throws, when set
};

TEST_F(OfflineRefreshRunTest, ARefreshKeepsWhatTheScreensReadAndTwoAtOnceRunOnce) {
    EXPECT_FALSE(state().message) << state().message->toStdString();
    EXPECT_TRUE(present(QStringLiteral("vault:knife:k1")));
    EXPECT_TRUE(present(MaintenanceRepository::logKey(QStringLiteral("k1"))));
    EXPECT_TRUE(present(MaintenanceRepository::remindersKey(QStringLiteral("k1"))));
    EXPECT_TRUE(preferences->getString(kOfflineLastSyncPreferencePrefix + member));

    // An entry of an item that left the collection goes with the next refresh.
    const OfflineWriteOptions quiet{.notify = false};
    // Planted directly in the store with notification off, so the entry is there without being
    // announced as a change.
    runTask(cache->writeJson(member, QStringLiteral("vault:knife:gone"), Json::object(), quiet));
    listReads = 0;
    SharedFuture<void> first = controller().sync();
    // Asked for before any event is processed, so the first refresh cannot have ended; equal
    // futures mean that the second call joined it.
    SharedFuture<void> second = controller().sync();
    EXPECT_TRUE(first == second);
    runTask(awaitSync(first));
    test::drainEvents();
    EXPECT_FALSE(state().message) << state().message->toStdString();
    // Two refreshes in a row would have read the list twice.
    EXPECT_EQ(listReads, 1);
    // No part names this key any more, so the refresh deletes it, while the entry of k1 survives
    // the same pass.
    EXPECT_FALSE(present(QStringLiteral("vault:knife:gone")));
    EXPECT_TRUE(present(QStringLiteral("vault:knife:k1")));
    EXPECT_FALSE(state().syncing);
}

TEST_F(OfflineRefreshRunTest, AQueuedWriteTheBackendRefusesStopsTheRefreshBeforeAnyFetch) {
    // Update and insert are both refused, so the queued write cannot get through by either
    // request.
    backend.server.on("PATCH", test::kKnives, ScriptedResponse::json(503, R"({"message":"down"})"));
    backend.server.on("POST", test::kKnives, ScriptedResponse::json(503, R"({"message":"down"})"));
    const auto outbox = container->read(vaultOutboxStoreProvider);
    runTask(outbox->enqueue(member, VaultMutationOp::Update, QStringLiteral("k1"), Json{{"brand", "Queued"}},
                            std::nullopt));
    // The time recorded by the refresh in SetUp, which a failed run must leave untouched.
    const auto lastSync = preferences->getString(kOfflineLastSyncPreferencePrefix + member);
    listReads = 0;

    runTask(awaitSync(controller().sync()));

    EXPECT_EQ(state().message,
              QStringLiteral("Offline refresh did not finish. Your last saved copy is still available."));
    EXPECT_FALSE(state().syncing);
    // The failure comes while the parts prepare, before the snapshot stages begin, so the list is
    // never asked for.
    EXPECT_EQ(listReads, 0);
    // The refused write is still queued for a later attempt.
    EXPECT_EQ(runTask(outbox->read(member)).size(), 1U);
    EXPECT_EQ(preferences->getString(kOfflineLastSyncPreferencePrefix + member), lastSync);
}

// The cases share one fixture and run in this order, each setting the failure it needs and, where
// necessary, lifting the one before. The message to the member is the same for all; only the log
// tells them apart.
TEST_F(OfflineRefreshRunTest, AFailingStepEndsTheRunAndTheLogNamesItsCause) {
    struct Case {
        const char* step;
        std::function<void()> fail;
        QString cause;
    };
    const std::vector<Case> cases{
        {"a service the run is made of",
         [this] {
             projectFailure = [] { throw std::runtime_error("media project unavailable"); };
             // The provider still holds the value from the last refresh; invalidating it makes the
             // next run build it again and meet the failure.
             container->invalidate(memberMediaProjectProvider);
         },
         QStringLiteral("media project unavailable")},
        // A worker's wrapper that lost what it carried says only "std::exception" of itself.
        {"a step whose failure has no text",
         [this] {
             projectFailure = [] { throw QUnhandledException(); };
             container->invalidate(memberMediaProjectProvider);
         },
         QStringLiteral("QUnhandledException without a message")},
        {"a snapshot read the backend refuses",
         [this] {
             // The earlier failure has to be lifted, or the run would stop at the media project
             // before it reads any snapshot.
             projectFailure = nullptr;
             container->invalidate(memberMediaProjectProvider);
             backend.server.on("GET", QStringLiteral("/rest/v1/portfolio_summary"),
                               ScriptedResponse::json(500, R"({"message":"summary down"})"));
         },
         QStringLiteral("summary down")},
    };
    for (const Case& c : cases) {
        c.fail();
        // A new capture for each case, so a line logged by an earlier one cannot satisfy the
        // check.
        test::LogCapture log(QStringLiteral("dadav.offline"));
        runTask(awaitSync(controller().sync()));
        test::drainEvents();
        EXPECT_FALSE(state().syncing) << c.step;
        EXPECT_EQ(state().message,
                  QStringLiteral("Offline refresh did not finish. Your last saved copy is still available."))
            << c.step;
        const QString lines = log.lines().join(u'\n');
        // The prefix and the cause are checked as one text, which ties the cause to the line that
        // reports the failed run.
        EXPECT_TRUE(lines.contains(QStringLiteral("Offline refresh failed: ") + c.cause))
            << c.step << ": " << lines.toStdString();
        // The bare name of the exception type would tell a reader of the log nothing about the
        // cause.
        EXPECT_FALSE(lines.contains(QStringLiteral("std::exception"))) << c.step;
    }
}

// The first case has a failed inspection but no missing photo and expects no message, since the
// count is checked first. One and three photos cover the singular and the plural; with two missing
// and a failed inspection, the advice to rebuild takes the place of the count.
TEST(OfflineImageSyncMessageTest, NamesHowManyPhotosAreMissing) {
    struct Case {
        int failed;
        bool inspectionFailed;
        std::optional<QString> message;
    };
    const std::vector<Case> cases{
        {0, true, std::nullopt},
        {1, false, QStringLiteral("1 photo isn\u2019t available offline yet. Try Refresh again.")},
        {3, false, QStringLiteral("3 photos aren\u2019t available offline yet. Try Refresh again.")},
        {2, true,
         QStringLiteral(
             "Offline photos couldn\u2019t be prepared. Turn Offline access off, then back on, to rebuild "
             "them.")},
    };
    for (const auto& c : cases) {
        OfflineImagePrefetchResult result;
        result.failed = c.failed;
        result.cacheInspectionFailed = c.inspectionFailed;
        EXPECT_EQ(offlineImageSyncMessage(result), c.message) << c.failed;
    }
}

} // namespace
} // namespace dadav
