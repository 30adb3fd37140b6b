// SPDX-License-Identifier: GPL-3.0-or-later
// A full offline refresh of a generated collection over a scripted loopback backend, through the
// Offline access controller as the app runs it: without photos, and with 200 photos of about
// 200 KB. Reports the wall time and the UI thread's longest single block during the run.
#include "bench/ui_blocks.h"
#include "core/api/api_providers.h"
#include "core/backend/auth_client.h"
#include "core/offline/offline_access_controller.h"
#include "core/offline/offline_cache_store.h"
#include "core/platform/connectivity_providers.h"
#include "core/prefs/preferences.h"
#include "session/session_overrides.h"
#include "testing/fake_connectivity.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include "bench/bench_tasks.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>

namespace {

using namespace dadav;
using namespace std::chrono_literals;

// Sets up a signed-in member with a generated collection, lets the controller start its own
// refresh and waits for it to end. The constructor depends on its order: the preference and the
// backend's routes come first, then the container, and last the listener that sets the controller
// going. BM_OfflineRefresh pumps events until finished() holds, and then asks failure() whether
// the run ended badly. A UiBlocks object spans that wait and supplies the longest block.
struct RefreshWorld {
    test::ScriptedBackend backend;
    TempDir dir;
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    std::unique_ptr<ProviderContainer> container;
    // Declared last and so destroyed first: the listener goes before the container it came from,
    // and the container before the directory and backend it was built on.
    ProviderListener listener;

    RefreshWorld(int items, int photos) {
        const QString member = backend.client->auth().currentSession()->user.id;
        // Set before the container exists, because the controller must find Offline access already
        // on when it loads. Without it no refresh would start on loading, and the benchmark would
        // have nothing to wait for.
        preferences->setBool(offlineAccessPreferenceKeyFor(member), true);
        Json list = Json::array();
        for (int i = 0; i < items; ++i) {
            Json row = bench::knifeRow(i);
            row["user_id"] = member.toStdString();
            // The covers go to the first rows. With 10,000 items and 200 photos, rows 0 to 199
            // point at /pics/0.jpg to /pics/199.jpg on the loopback server and the other 9,800
            // have no cover from here.
            if (i < photos)
                row["cover_image_url"] =
                    QString(backend.server.url().toString() + QStringLiteral("/pics/%1.jpg").arg(i))
                        .toStdString();
            list.push_back(std::move(row));
        }
        const QByteArray active = QByteArray::fromStdString(list.dump());
        // One route serves differing queries on knives: the query for unsold rows gets the whole
        // list, and other queries get an empty array, so no row is also delivered as sold. The
        // handler holds its own copy of the bytes, since it is called after the constructor's
        // locals are gone.
        backend.server.on("GET", QStringLiteral("/rest/v1/knives"), [active](const test::RecordedRequest& r) {
            return test::ScriptedResponse::json(
                200,
                r.decodedQuery().contains(QStringLiteral("sold_at=is.null")) ? active : QByteArray("[]"));
        });
        // The other tables answer with empty arrays, so the size of the run is set by the knives
        // and their photos.
        for (const char* path :
             {"/rest/v1/knife_photos", "/rest/v1/labels", "/rest/v1/knife_labels", "/rest/v1/sub_vaults",
              "/rest/v1/daily_carry", "/rest/v1/wishlists", "/rest/v1/wishlist_items",
              "/rest/v1/maintenance_reminders", "/rest/v1/maintenance_log"})
            backend.server.on("GET", QString::fromUtf8(path), test::ScriptedResponse::json(200, "[]"));
        backend.server.on("GET", QStringLiteral("/rest/v1/portfolio_summary"),
                          test::ScriptedResponse::json(200, R"({"active_count":0})"));
        // Each body is 200 * 1024 = 204,800 bytes of a single repeated letter, chosen by i % 26:
        // photo 0 is all 'a', photo 27 all 'b'. The paths must match the cover addresses given to
        // the rows above.
        for (int i = 0; i < photos; ++i)
            backend.server.on("GET", QStringLiteral("/pics/%1.jpg").arg(i),
                              test::ScriptedResponse{.status = 200,
                                                     .headers = {{"Content-Type", "image/jpeg"}},
                                                     .body = QByteArray(200 * 1024, char('a' + i % 26))});
        container = test::windowContainer(backend, dir)
                        .preferences(preferences)
                        .with(overrideWithValue(
                            connectivityProvider,
                            std::shared_ptr<Connectivity>(std::make_shared<test::FakeConnectivity>())))
                        .with(overrideWithValue(apiClientProvider, std::shared_ptr<ApiClient>()))
                        .with(sessionOverrides())
                        .container();
        listener = container->listen(offlineAccessControllerProvider, [](const auto&, const auto&) {});
        // The refresh that loading with Offline access on starts is the one measured.
    }
    // The run has ended: with its result, or with the message of its failure.
    [[nodiscard]] bool finished() const {
        const auto state = container->read(offlineAccessControllerProvider);
        // Both flags being down is not enough, since that can also be the state before a run has
        // begun. A sync time or a message must be there too.
        return !state.loading && !state.syncing && (state.lastSyncedAt || state.message);
    }
    // A sync time outranks a message: a state holding both counts as a success and gives nullopt.
    // Before the run has ended nullopt says nothing about success, so finished() has to hold
    // first.
    [[nodiscard]] std::optional<QString> failure() const {
        const auto state = container->read(offlineAccessControllerProvider);
        return state.lastSyncedAt ? std::nullopt : state.message;
    }
};

void BM_OfflineRefresh(benchmark::State& state) {
    const int items = int(state.range(0));
    const int photos = int(state.range(1));
    double longest = 0;
    std::string failed; // the text stays while the library holds it
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<RefreshWorld>(items, photos);
        state.ResumeTiming();
        // Created once the timer runs again, so that building the world is not counted among the
        // blocks.
        bench::UiBlocks blocks;
        if (!test::processEventsUntil([&] { return world->finished(); }, 600s))
            state.SkipWithError("the refresh did not finish");
        else if (const auto failure = world->failure())
            state.SkipWithError((failed = failure->toStdString()).c_str());
        // Closed before longest() is read and before the world is torn down, which keeps the
        // teardown out of the figure.
        blocks.close();
        longest = std::max(longest, blocks.longest());
        // A skipped run stops its timer itself: no further pause.
        if (state.error_occurred())
            break;
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["ui_longest_block_ms"] = longest;
}
// The arguments are items, then photos. Real time is used because the run spends part of its time
// waiting on the loopback server, which CPU time would not show. One iteration is one full refresh
// in a fresh world.
BENCHMARK(BM_OfflineRefresh)
    ->Args({2'000, 0})
    ->Args({10'000, 0})
    ->Args({2'000, 200})
    ->Args({10'000, 200})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
