// SPDX-License-Identifier: GPL-3.0-or-later
// The maintenance screens offscreen at 1280x800: an item's page over 1,000 log entries from data the
// providers already hold, to its first painted frame; the activity list of 50 due and 200 log rows,
// to its first painted frame.
#include "bench/widget_bench.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/maintenance/maintenance_providers.h"
#include "features/maintenance/ui/maintenance_activity_model.h"
#include "features/maintenance/ui/maintenance_activity_screen.h"
#include "features/maintenance/ui/maintenance_log_model.h"
#include "features/maintenance/ui/maintenance_screen.h"
#include "features/vault/vault_providers.h"

#include <nlohmann/json.hpp>

#include <QImage>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

// Times two maintenance screens from construction to a painted image, with the data supplied by
// provider overrides in place of a server. Generators make the log rows, reminders and activity
// answer once, before the loops; the override lambdas hold copies and return them as finished
// coroutines. Each pass then builds a new screen on the shared container, pumps the event loop
// until the screen's model has its rows, and paints. The container is declared outside the loop,
// so it outlives the screens that refer to it. This id ties the log rows to the page that is
// opened.
const QString kBenchKnife = QStringLiteral("22222222-2222-4222-8222-222222222222");

// 1,000 entries newest first, in sessions of one to three (as inserts write them).
std::vector<Json> logEntries(int count) {
    static const char* actions[] = {"sharpening", "stropping", "clean", "pivot_lubrication", "inspection"};
    std::vector<Json> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const int session = i / 2 - i / 7;
        char date[32];
        // The date depends on the session number alone, so entries of one session share it along
        // with created_at. Days run from 28 down to 1, which exist in every month, and each 28
        // sessions step one month back: session 30 gives 2025-11-26. The text takes 24 characters
        // and its terminator, within the 32 of the buffer.
        std::snprintf(date, sizeof date, "2025-%02d-%02dT10:00:00.000Z", 12 - (session / 28) % 12,
                      28 - session % 28);
        Json row = {
            {"id", "e" + std::to_string(i)},
            {"knife_id", kBenchKnife.toStdString()},
            {"action_type", actions[i % 5]},
            {"action_date", date},
            {"created_at", "session-" + std::to_string(session)},
            {"notes", i % 3 == 0 ? Json("Stropped on leather, then a quick pass on the fine stone") : Json()},
            {"cost", i % 4 == 0 ? Json(12.5) : Json()},
            {"performed_by", i % 2 ? Json("owner") : Json()}};
        rows.push_back(std::move(row));
    }
    return rows;
}

// One reminder has a due date in the past and three lie decades ahead, so the mix does not shift
// with the day the benchmark is run.
std::vector<Reminder> schedule() {
    std::vector<Reminder> reminders;
    const char* actions[] = {"sharpening", "pivot_lubrication", "clean", "inspection"};
    for (int i = 0; i < 4; ++i) {
        Reminder r;
        r.id = QStringLiteral("r%1").arg(i);
        r.actionType = QString::fromLatin1(actions[i]);
        r.intervalDays = 90;
        r.nextDue = i == 0 ? QStringLiteral("2025-01-01") : QStringLiteral("2099-01-01");
        r.enabled = true;
        reminders.push_back(r);
    }
    return reminders;
}

// Builds the answer as one object with two arrays, each row carrying its item's brand and model
// nested under "knives". Notes and cost are null in part of the log rows, so rows with and without
// them are both laid out.
Json activity(int due, int log) {
    Json data = {{"due", Json::array()}, {"log", Json::array()}};
    for (int i = 0; i < due; ++i)
        data["due"].push_back(
            {{"id", "r" + std::to_string(i)},
             {"knife_id", "k" + std::to_string(i)},
             {"action_type", "sharpening"},
             {"interval_days", 90},
             {"next_due", "2025-06-01"},
             {"enabled", true},
             {"knives", {{"brand", "Spyderco"}, {"model", "Paramilitary " + std::to_string(i)}}}});
    for (int i = 0; i < log; ++i)
        data["log"].push_back({{"id", "l" + std::to_string(i)},
                               {"knife_id", "k" + std::to_string(i)},
                               {"action_type", "clean"},
                               {"action_date", "2025-05-01T10:00:00.000Z"},
                               {"notes", i % 2 ? Json("Wiped down and oiled") : Json()},
                               {"cost", i % 3 ? Json() : Json(8)},
                               {"knives", {{"brand", "Benchmade"}, {"model", "Bugout"}}}});
    return data;
}

// Construction, the providers' answers arriving, layout and the first frame.
void BM_MaintenancePage1000Entries(benchmark::State& state) {
    const std::vector<Json> entries = logEntries(1000);
    const std::vector<Reminder> reminders = schedule();
    // The knife override returns a record with nothing but its id set, so the page's cost here
    // comes from the log and the reminders rather than from item details.
    ProviderContainer container({
        overrideWith(knifeProvider,
                     [](Ref&, const QString& id) -> QCoro::Task<Knife> {
                         Knife k;
                         k.id = id;
                         co_return k;
                     }),
        overrideWith(
            maintenanceRemindersProvider,
            [reminders](Ref&, const QString&) -> QCoro::Task<std::vector<Reminder>> { co_return reminders; }),
        overrideWith(
            maintenanceLogProvider,
            [entries](Ref&, const QString&) -> QCoro::Task<std::vector<Json>> { co_return entries; }),
        overrideWithValue(hapticsProvider, std::make_shared<Haptics>()),
    });
    // The providers keep their values between pages, as the app's cached reads do.
    (void)container.read(maintenanceLogProvider(kBenchKnife));
    // A few turns of the event loop let the read just started finish before the first timed pass.
    // The id must be the one the screens are opened with, as the provider is keyed by it.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    std::size_t sessions = 0;
    for (auto _ : state) {
        MaintenanceScreen screen(container, kBenchKnife, {.back = [] {}});
        screen.resize(1280, 800);
        screen.show();
        // The log reaches the model through the event loop, so an empty model means the page is
        // not ready to paint. The further turn after this wait lets layout and other queued work
        // settle before the frame is taken.
        while (screen.logModel().rowCount() == 0)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QImage frame = bench::windowFrame();
        bench::paintFrame(frame, screen);
        sessions = std::size_t(screen.logModel().rowCount());
        state.PauseTiming();
        // Hiding is kept off the clock, but the screen's destructor runs at the end of the loop
        // body, after timing has resumed, and is counted.
        screen.hide();
        state.ResumeTiming();
    }
    // Reports the model's row count from the last pass, which shows how many rows the 1,000
    // entries became.
    state.counters["sessions"] = double(sessions);
}
BENCHMARK(BM_MaintenancePage1000Entries)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_MaintenanceActivity50Due200Log(benchmark::State& state) {
    // The two counts add up to the 250 rows awaited in the loop below. Change them together: with
    // fewer rows the wait might never end.
    const Json data = activity(50, 200);
    ProviderContainer container({
        overrideWith(maintenanceActivityProvider, [data](Ref&) -> QCoro::Task<Json> { co_return data; }),
    });
    // Nothing is paused here, so each pass includes creating the image and tearing down the screen
    // as well as the first paint.
    for (auto _ : state) {
        MaintenanceActivityScreen screen(container, {.push = [](const QString&) {}, .back = [] {}});
        screen.resize(1280, 800);
        screen.show();
        while (screen.model().rowCount() < 250)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QImage frame = bench::windowFrame();
        bench::paintFrame(frame, screen);
    }
}
BENCHMARK(BM_MaintenanceActivity50Due200Log)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
