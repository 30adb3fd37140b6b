// SPDX-License-Identifier: GPL-3.0-or-later
// `usCentral` over 1,000,000 instants spread across 2007-2037, and the live-draw panel with 10
// attempts redrawn as its ticker does, to the painted frame.
#include "bench/widget_bench.h"
#include "core/platform/qt_app_lifecycle.h"
#include "core/state/provider_container.h"
#include "core/time/zoned_time.h"
#include "features/giveaways/ui/live_giveaway_presence.h"
#include "testing/fake_app_lifecycle.h"
#include "testing/window_container.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

// Times two separate pieces of work, with the setup of both kept outside the timed loops. The
// first runs `usCentral` over a prepared list of instants, so one iteration is a pass over the
// whole list. The second scripts a presence reply, pumps the event loop until the panel's
// controller holds the attempts, then times a change signal together with the painting that
// follows it.
void BM_UsCentral(benchmark::State& state) {
    std::vector<Timestamp> instants;
    instants.reserve(1000000);
    const Timestamp from = Timestamp::parse(std::string_view("2007-01-01T00:00:00Z"));
    // Steps of 977 seconds (16 min 17 s) shift the time of day as well as the date; the last
    // instant, 999,999 * 977 s after the start, falls in December 2037.
    for (int i = 0; i < 1000000; ++i)
        instants.push_back(from + std::chrono::seconds(static_cast<std::int64_t>(i) * 977));
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const Timestamp t : instants)
            sum += usCentral(t).micros();
        // Without a use of the sum the compiler could drop the conversions.
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_UsCentral)->Unit(benchmark::kMillisecond);

void BM_LiveDrawRedraw(benchmark::State& state) {
    // In front, as the panel polls only then.
    test::ScriptedWindow w(
        test::kScriptedMember,
        {overrideWithValue(appLifecycleProvider,
                           std::shared_ptr<AppLifecycle>(std::make_shared<test::FakeAppLifecycle>()))});
    const Timestamp now = Clock::system().nowUtc();
    Json attempts = Json::array();
    for (int i = 0; i < 10; ++i)
        attempts.push_back({{"id", "a" + std::to_string(i)},
                            {"giveaway_id", "g" + std::to_string(i)},
                            {"user_id", i == 0 ? test::kScriptedMember.toStdString() : "someone-else"},
                            {"winner_name", "Winner " + std::to_string(i)},
                            {"giveaways", {{"title", "Drop " + std::to_string(i)}, {"prize", "A folder"}}},
                            {"expires_at", (now + std::chrono::seconds(90)).toIso()},
                            {"verification_code", "DADAV-" + std::to_string(i)}});
    w.site.on("GET", kGiveawayPresencePath,
              test::ScriptedResponse::json(
                  200, dumpJson(Json{{"server_now", now.toIso()}, {"attempts", attempts}})));
    LiveGiveawayPresence panel(*w.container);
    panel.resize(640, 800);
    QElapsedTimer waited;
    waited.start();
    // Each call handles events for at most 20 ms and the wait ends after 10 seconds, so the size
    // is tested again below to tell arrival from timeout.
    while (panel.controller().attempts().size() < 10 && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (panel.controller().attempts().size() < 10) {
        state.SkipWithError("the attempts did not arrive");
        return;
    }
    QImage frame = bench::windowFrame();
    for (auto _ : state) {
        // Emitted by hand, so that no iteration waits for the ticker.
        Q_EMIT panel.controller().changed();
        bench::paintFrame(frame, panel);
    }
}
BENCHMARK(BM_LiveDrawRedraw)->Unit(benchmark::kMillisecond);

} // namespace
