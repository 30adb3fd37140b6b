// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/refresh_coordination.h"

#include "core/api/api_providers.h"
#include "core/backend/auth_client.h"
#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_providers.h"
#include "core/state/provider_container.h"
#include "features/labels/labels_providers.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_refresh_providers.h"
#include "features/vault/vault_test_harness.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace dadav {
namespace {

using test::runTask;

// Jobs that count their runs, wait for the test's word and then succeed or fail.
struct Jobs {
    // Counts job starts, not refreshes: one run of cache() adds three.
    int cacheRuns = 0;
    int liveRuns = 0;
    int invalidations = 0;
    // Read when the job runs, not when cache() builds it, so it can be set at any time before the
    // refresh starts.
    bool failOne = false;
    // Holds back the first cache job until the test completes it. Once completed it stays so, and
    // jobs started later do not wait.
    Completer<void> release;

    // The waiting job comes first on purpose: if jobs ran one after another, the other two could
    // not start before the release. The lambdas capture `this`, so the Jobs object must outlive
    // the refresh.
    std::vector<RefreshJob> cache() {
        RefreshJob held = [this](GateContext) -> QCoro::Task<void> {
            ++cacheRuns;
            SharedFuture<void> wait = release.future();
            co_await wait;
        };
        RefreshJob failing = [this](GateContext) -> QCoro::Task<void> {
            ++cacheRuns;
            // Thrown inside a coroutine, so the exception is kept in the task and found when
            // refreshBody's helper awaits it.
            if (failOne)
                throw std::runtime_error("backend unreachable");
            co_return;
        };
        RefreshJob plain = [this](GateContext) -> QCoro::Task<void> {
            ++cacheRuns;
            co_return;
        };
        return {held, failing, plain};
    }
    std::vector<RefreshJob> live() {
        return {[this](GateContext) -> QCoro::Task<void> {
            ++liveRuns;
            co_return;
        }};
    }
    std::function<void()> invalidate() {
        return [this] { ++invalidations; };
    }
};

// Wraps the shared future in a task, the form that runTask takes here.
QCoro::Task<bool> awaited(SharedFuture<bool> refresh) {
    co_return co_await refresh;
}

// Calls runRefresh directly with no gate, so sharing and failure handling are tested without a
// container.
TEST(VaultRefreshTest, ARunningScopeIsSharedAndAFailingJobStopsNoOther) {
    const auto flights = std::make_shared<RefreshFlights>();
    Jobs jobs;
    jobs.failOne = true;
    const QString key = QStringLiteral("m1:vault-overview");
    SharedFuture<bool> first =
        runRefresh(flights, std::nullopt, jobs.cache(), jobs.invalidate(), true, jobs.live(), key);
    // Asked while the first is still held back, so it joins that flight. Its own three jobs are
    // dropped, which is why cacheRuns ends at 3 and not 6.
    SharedFuture<bool> second =
        runRefresh(flights, std::nullopt, jobs.cache(), jobs.invalidate(), true, jobs.live(), key);
    // Equality here means the same underlying result, which is also what finish() relies on.
    EXPECT_TRUE(first == second);
    // Another key starts its own flight. With no jobs the answer stays true, and the empty
    // invalidation is skipped.
    SharedFuture<bool> otherScope =
        runRefresh(flights, std::nullopt, {}, {}, true, {}, QStringLiteral("m1:sold-vault"));
    EXPECT_FALSE(first == otherScope);
    // Must come before the wait below, since the first job cannot end without it.
    jobs.release.complete();
    EXPECT_FALSE(runTask(awaited(first))); // one job failed
    EXPECT_EQ(jobs.cacheRuns, 3);          // each job of the one run, the failing one too
    // The invalidation runs once although a job failed, because it waits for the jobs to end and
    // not for their success.
    EXPECT_EQ(jobs.invalidations, 1);
    EXPECT_EQ(jobs.liveRuns, 0);
    EXPECT_TRUE(runTask(awaited(otherScope)));

    // Over: the next request runs again, here with Offline access off (live jobs, no invalidation).
    SharedFuture<bool> later =
        runRefresh(flights, std::nullopt, jobs.cache(), jobs.invalidate(), false, jobs.live(), key);
    // True although failOne is still set: with `offline` false the cache jobs are dropped and the
    // one live job succeeds. That a new run happens at all shows that the finished flight left the
    // registry.
    EXPECT_TRUE(runTask(awaited(later)));
    EXPECT_EQ(jobs.liveRuns, 1);
    EXPECT_EQ(jobs.invalidations, 1);
}

// Another job occupies the gate first, so the refresh can be seen waiting for its turn and then
// running with a context that belongs to this gate.
TEST(VaultRefreshTest, WithOfflineAccessTheRefreshIsOneJobOfTheGate) {
    const auto flights = std::make_shared<RefreshFlights>();
    const auto gate = std::make_shared<OfflineRefreshGate>();
    Completer<void> busy;
    bool inGate = false;
    // Keeps the gate busy until `busy` is completed.
    auto holder = gate->run([&](GateContext) -> QCoro::Task<void> {
        SharedFuture<void> wait = busy.future();
        co_await wait;
    });
    // Has the same shape as the runner that refreshInContainer builds, with a gate the test can
    // hold.
    RefreshGateRunner runner =
        [gate](std::function<QCoro::Task<bool>(GateContext)> body) -> QCoro::Task<bool> {
        auto running = gate->run(std::move(body));
        co_return co_await std::move(running);
    };
    std::vector<RefreshJob> cacheJobs{[&](GateContext context) -> QCoro::Task<void> {
        // Asks the context the job was given, so the check fails if the refresh passed on a
        // default one.
        inGate = context.isInside(*gate);
        co_return;
    }};
    SharedFuture<bool> refresh = runRefresh(
        flights, runner, cacheJobs, [] {}, true, {}, QStringLiteral("m1:vault-overview"));
    // Gives a refresh that ignored the gate the chance to finish. Its only job never waits, so
    // without this step the check below could pass too early.
    test::drainEvents();
    EXPECT_FALSE(refresh.isReady()) << "ran beside a job of the gate";
    busy.complete();
    // The holder has to end before the gate can admit the refresh.
    runTask(std::move(holder));
    EXPECT_TRUE(runTask(awaited(refresh)));
    EXPECT_TRUE(inGate);
}

// The sold screen's refresh over a scripted backend: with Offline access on it rewrites the
// snapshots and the screens read them again; two pulls at once send one set of requests.
TEST(VaultRefreshTest, TheSoldRefreshRewritesTheSnapshotsOnceForTwoPulls) {
    test::ScriptedBackend backend;
    TempDir dir;
    // The id is needed twice: as the owner in the scripted row and as the key under which the
    // snapshot is read back.
    const QString member = backend.client->auth().currentSession()->user.id;
    auto container = test::offlineWindowContainer(backend, dir)
                         .with(overrideWithValue(apiClientProvider, std::shared_ptr<ApiClient>()))
                         .container();
    int soldReads = 0;
    // Counts the requests that reach the knives endpoint, the measure of whether two pulls were
    // merged.
    backend.server.on("GET", test::kKnives, [&](const test::RecordedRequest&) {
        ++soldReads;
        return test::ScriptedResponse::json(200,
                                            R"([{"id":"s1","user_id":")" + member.toUtf8() +
                                                R"(","brand":"Sold","sold_at":"2026-01-01T00:00:00Z"}])");
    });
    backend.server.on("GET", QStringLiteral("/rest/v1/portfolio_summary"), [](const test::RecordedRequest&) {
        return test::ScriptedResponse::json(200, R"({"active_count":0,"sold_count":1})");
    });
    // Both tasks are created before either is awaited. The first registers its flight as soon as
    // it is called, so the second finds it; awaiting the first one before creating the second
    // would send two sets of requests.
    auto first = refreshSoldVault(*container);
    auto second = refreshSoldVault(*container);
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(runTask(std::move(second)));
    EXPECT_EQ(soldReads, 1);
    const auto cache = container->read(offlineCacheStoreProvider);
    // Read from the cache store itself and not through a screen's provider, so it proves that the
    // snapshot was written.
    const auto sold = runTask(cache->readJson(member, VaultRepository::kSoldListKey));
    ASSERT_TRUE(sold);
    EXPECT_EQ(sold->data.at(0).at("brand"), "Sold");

    // A backend that does not answer: the refresh says so, and the copy stays.
    backend.server.on("GET", test::kKnives, [](const test::RecordedRequest&) {
        return test::ScriptedResponse::json(503, R"({"message":"down"})");
    });
    // The earlier flight has ended, so this call sends its own requests and meets the 503, which
    // turns the answer false.
    EXPECT_FALSE(runTask(refreshSoldVault(*container)));
    EXPECT_TRUE(runTask(cache->readJson(member, VaultRepository::kSoldListKey)));
}

// The item detail re-reads the provenance chain only of an item that has one.
TEST(VaultRefreshTest, TheItemRefreshReadsTheProvenanceChainOnlyWhenLinked) {
    struct Case {
        const char* name;
        QByteArray knife;
        // Expected number of calls to the provenance function for this item.
        int chainReads;
    };
    const std::vector<Case> cases{
        {"linked", R"({"id":"k1","brand":"A","provenance_item_id":"p9"})", 1},
        {"unlinked", R"({"id":"k1","brand":"A"})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedBackend backend;
        TempDir dir;
        auto container = test::windowContainer(backend, dir)
                             .with(overrideWithValue(apiClientProvider, std::shared_ptr<ApiClient>()))
                             .container();
        const QByteArray member = backend.client->auth().currentSession()->user.id.toUtf8();
        QByteArray row = c.knife;
        // Inserted at index 1, just after the opening brace, with its own trailing comma:
        // {"id":"k1",... becomes {"user_id":"<member>","id":"k1",...
        row.insert(1, R"("user_id":")" + member + R"(",)");
        backend.server.on("GET", test::kKnives, [row](const test::RecordedRequest& r) {
            // A query that filters by id gets the bare object; other reads of the same endpoint
            // get an array with the one row.
            const bool one = r.decodedQuery().contains(QStringLiteral("id=eq."));
            return test::ScriptedResponse::json(200, one ? row : "[" + row + "]");
        });
        int chainReads = 0;
        QString asked;
        backend.server.on("POST", QStringLiteral("/rest/v1/rpc/provenance_chain"),
                          [&](const test::RecordedRequest& request) {
                              ++chainReads;
                              // Keeps the item id sent with the request, so the test can tell the
                              // linked item p9 from the knife k1.
                              asked =
                                  QString::fromStdString(request.jsonBody().at("p_item").get<std::string>());
                              return test::ScriptedResponse::json(200, "[]");
                          });
        (void)runTask(refreshKnifeDetail(*container, QStringLiteral("k1")));
        // For the unlinked item refreshProvenanceOf returns before it touches the provider, so no
        // request goes out.
        EXPECT_EQ(chainReads, c.chainReads);
        // `asked` is filled only by the handler, so it has no meaning when no call is expected.
        if (c.chainReads > 0) {
            EXPECT_EQ(asked, QStringLiteral("p9"));
        }
    }
}

// The wishlist screen's scope decides what it re-reads: the lists always, then all items, one
// list's items, or nothing more.
TEST(VaultRefreshTest, TheWishlistRefreshReadsWhatItsScopeShows) {
    struct Case {
        const char* name;
        std::optional<QString> list;
        bool showAll;
        QString itemsQuery; // empty: no item read
    };
    // The first case passes list w1 together with showAll: the expected query has no list_id
    // filter, so showAll must win. The second case passes the same list without it and expects the
    // filter.
    const std::vector<Case> cases{
        // Every item the member can see; row security decides which.
        {"all", QStringLiteral("w1"), true, QStringLiteral("select=*&order=created_at.desc.nullslast")},
        {"one list", QStringLiteral("w1"), false,
         QStringLiteral("select=*&list_id=eq.w1&order=position.asc.nullslast,created_at.asc.nullslast")},
        {"empty", std::nullopt, false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedBackend backend;
        TempDir dir;
        auto container = test::offlineWindowContainer(backend, dir)
                             .with(overrideWithValue(apiClientProvider, std::shared_ptr<ApiClient>()))
                             .container();
        backend.server.on("GET", QStringLiteral("/rest/v1/wishlists"),
                          test::ScriptedResponse::json(200, "[]"));
        // Records each item query in full, so both the number of reads and their filters and order
        // can be checked.
        QStringList itemQueries;
        backend.server.on("GET", QStringLiteral("/rest/v1/wishlist_items"),
                          [&](const test::RecordedRequest& r) {
                              itemQueries.append(r.decodedQuery());
                              return test::ScriptedResponse::json(200, "[]");
                          });
        int sharedReads = 0;
        backend.server.on("POST", QStringLiteral("/rest/v1/rpc/list_wishlists_shared_with_me"),
                          [&](const test::RecordedRequest&) {
                              ++sharedReads;
                              return test::ScriptedResponse::json(200, "[]");
                          });
        // Must be true in the empty case as well: having no items to read is not a failure.
        EXPECT_TRUE(runTask(refreshWishlistOverview(*container, c.list, c.showAll)));
        EXPECT_EQ(sharedReads, 1); // the lists shared with the member, whatever the scope
        if (c.itemsQuery.isEmpty()) {
            EXPECT_TRUE(itemQueries.isEmpty()) << itemQueries.join(u'|').toStdString();
        } else {
            // Compares the whole list, so a repeated read fails the test just as a wrong query
            // does.
            EXPECT_EQ(itemQueries, QStringList{c.itemsQuery});
        }
    }
}

// An item's refresh joins the collection's share and the labels' in that order: every job starts, a
// failing one fails the refresh and stops none of the others, every share's invalidation runs, and
// what a share does after the refresh runs whatever its result.
TEST(VaultRefreshTest, TheItemRefreshJoinsTheFeaturesSharesInOrder) {
    test::ScriptedBackend backend;
    TempDir dir;
    // Declared before the container, so it outlives the callbacks that write to it by reference.
    std::vector<std::string> events;
    const RefreshOffer<QString, KnifeFollowUp> collection = [&events](ProviderContainer&, QString id,
                                                                      KnifeFollowUp followUp) {
        // Tests whether a follow-up was passed, without running it. refreshKnifeDetail hands one
        // over even before it is known whether the item has a provenance chain.
        events.push_back(followUp ? "collection share with a follow-up" : "collection share");
        return RefreshPart{
            .cacheJobs = {[&events, id](GateContext) -> QCoro::Task<void> {
                events.push_back("collection reads " + id.toStdString());
                throw std::runtime_error("down");
                // Not reached, but it makes the lambda a coroutine. Without it the exception would
                // leave the call itself instead of being stored in the task.
                co_return;
            }},
            .invalidate = [&events] { events.push_back("collection invalidated"); },
        };
    };
    // Offers an `after` step and the collection does not, so the join is tested with a part that
    // leaves it empty.
    const RefreshOffer<QString> labels = [&events](ProviderContainer&, QString id) {
        events.push_back("labels share");
        return RefreshPart{
            .cacheJobs = {[&events, id](GateContext) -> QCoro::Task<void> {
                events.push_back("labels read " + id.toStdString());
                co_return;
            }},
            .invalidate = [&events] { events.push_back("labels invalidated"); },
            .after = [&events] { events.push_back("labels after"); },
        };
    };
    // Offline access has to be on here, because both shares fill only their cache jobs and a live
    // refresh would have nothing to run.
    auto container = test::offlineWindowContainer(backend, dir)
                         .with(overrideWithValue(apiClientProvider, std::shared_ptr<ApiClient>()))
                         .with(overrideWithValue(knifeDetailRefreshPartProvider, collection))
                         .with(overrideWithValue(knifeLabelsRefreshPartProvider, labels))
                         .container();
    // The collection's job throws, so the answer is false; the events below show that the
    // remaining steps ran all the same.
    EXPECT_FALSE(runTask(refreshKnifeDetail(*container, QStringLiteral("k1"))));
    // The order follows the phases: both offers are asked, both jobs start, both invalidations
    // run, and `after` comes last, once the flight has ended. Within a phase the collection
    // precedes the labels, as refreshKnifeDetail adds them.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "collection share with a follow-up", "labels share", "collection reads k1",
                          "labels read k1", "collection invalidated", "labels invalidated", "labels after"}));
}

} // namespace
} // namespace dadav
