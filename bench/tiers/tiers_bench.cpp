// SPDX-License-Identifier: GPL-3.0-or-later
// The tier board's hot paths on a full board: `normalizeTierList` from the row's bytes; `placeItem`,
// `removeItem`, `removeTier` and `applyTierEvent` over 300 pieces; `insertionSlotFromPointer` over
// 300 tiles; `tierVotingState` of 3,600 tallies and 300 reveals; and 100 "place" events received and
// applied by the studio controller, its change notices delivered.
#include "features/live/tier_edits.h"
#include "features/live/tier_records.h"
#include "features/live/tier_studio_controller.h"
#include "features/live/tier_test_harness.h"
#include "features/live/tier_votes.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <string>

namespace {

using namespace dadav;

// Builds one synthetic board in memory and times the board functions on it, each in its own loop.
// boardRow() makes the JSON, and fullBoard() normalizes it once and hands the same const board to
// the edit benchmarks, so none of them sees another's result. The pointer and voting benchmarks
// make their own input before their loops. The last benchmark seeds a controller with the same
// board and sends it events over a fake channel, so there state carries over from one iteration to
// the next.
constexpr int kRows = 12;
constexpr int kPieces = 300;

Json boardRow() {
    Json tiers = Json::array();
    for (int i = 0; i < kRows; ++i)
        tiers.push_back({{"label", "Row " + std::to_string(i)}, {"color", "#FF7F7F"}});
    Json items = Json::array();
    for (int i = 0; i < kPieces; ++i) {
        // Every fifth piece has a null tier, 60 in all. The other 240 spread evenly, 20 to a row:
        // piece-77 goes to row 77 % 12 = 5 with order 77 / 12 = 6. Orders have gaps where a null
        // piece was skipped, and pieces without a tier can share one (0, 5 and 10 all have order
        // 0).
        Json tier = i % 5 == 0 ? Json(nullptr) : Json(i % kRows);
        items.push_back({{"id", "piece-" + std::to_string(i)},
                         {"knifeId", "knife-" + std::to_string(i)},
                         {"imageUrl", "https://project.example/storage/v1/object/public/knife-covers/u/" +
                                          std::to_string(i) + ".png"},
                         {"name", "Piece number " + std::to_string(i)},
                         {"tier", tier},
                         {"order", i / kRows}});
    }
    return Json{{"id", "5b0c6a7e-0000-4000-8000-000000000001"},
                {"title", "Full board"},
                {"tiers", tiers},
                {"items", items},
                {"config", {{"showNames", true}, {"boardStyle", "broadcast"}}},
                {"share_token", "0123456789abcdef0123456789abcdef"},
                {"view_token", "fedcba9876543210fedcba9876543210"},
                {"updated_at", "2026-01-01T12:00:00.000001Z"}};
}

const TierListRow& fullBoard() {
    // Built on the first call and kept until exit, so references into it stay valid. Callers fetch
    // it before their loop, which keeps this cost out of the timing.
    static const TierListRow board = normalizeTierList(boardRow());
    return board;
}

void BM_NormalizeTierListFromBytes(benchmark::State& state) {
    // Serialized once here, so the loop times parsing and normalizing but not dumpJson().
    const QByteArray bytes = dumpJson(boardRow());
    for (auto _ : state) {
        TierListRow board = normalizeTierList(parseJson(bytes));
        benchmark::DoNotOptimize(board);
    }
}
BENCHMARK(BM_NormalizeTierListFromBytes)->Unit(benchmark::kMicrosecond);

void BM_PlaceItem(benchmark::State& state) {
    // piece-150 starts without a tier, since 150 % 5 is 0. The source list is const, so each
    // iteration makes the same move.
    const auto& items = fullBoard().items;
    for (auto _ : state)
        benchmark::DoNotOptimize(placeItem(items, QStringLiteral("piece-150"), 3, 4));
}
BENCHMARK(BM_PlaceItem)->Unit(benchmark::kMicrosecond);

void BM_RemoveItem(benchmark::State& state) {
    // Unlike piece-150 above, piece-151 starts in a row: 151 % 12 = 7.
    const auto& items = fullBoard().items;
    for (auto _ : state)
        benchmark::DoNotOptimize(removeItem(items, QStringLiteral("piece-151")));
}
BENCHMARK(BM_RemoveItem)->Unit(benchmark::kMicrosecond);

void BM_RemoveTier(benchmark::State& state) {
    const TierListRow& board = fullBoard();
    for (auto _ : state)
        benchmark::DoNotOptimize(removeTier(board.tiers, board.items, 4));
}
BENCHMARK(BM_RemoveTier)->Unit(benchmark::kMicrosecond);

void BM_ApplyTierEvent(benchmark::State& state) {
    const TierListRow& board = fullBoard();
    // The event's time is one second after the board's updated_at. Neither changes in the loop, so
    // the event stays newer than the board in each iteration.
    const TierEvent event =
        TierPlaceEvent{QStringLiteral("2026-01-01T12:00:01.000001Z"), 1, QStringLiteral("piece-77"), 6, 2};
    for (auto _ : state)
        benchmark::DoNotOptimize(applyTierEvent(board.tiers, board.items, board.updatedAt, event));
}
BENCHMARK(BM_ApplyTierEvent)->Unit(benchmark::kMicrosecond);

void BM_InsertionSlotFromPointer(benchmark::State& state) {
    std::vector<TierRect> rects;
    for (int i = 0; i < kPieces; ++i) {
        const double left = (i % 20) * 60.0;
        const double top = (i / 20) * 60.0;
        rects.push_back({left, top, left + 56, top + 56});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(insertionSlotFromPointer(rects, 700, 830));
}
BENCHMARK(BM_InsertionSlotFromPointer)->Unit(benchmark::kMicrosecond);

void BM_TierVotingState(benchmark::State& state) {
    QStringList ids;
    Json tallies = Json::array();
    Json reveals = Json::array();
    for (int i = 0; i < kPieces; ++i) {
        const std::string id = "piece-" + std::to_string(i);
        ids << QString::fromStdString(id);
        for (int row = 0; row < kRows; ++row)
            tallies.push_back({{"itemId", id}, {"tier", row}, {"votes", (i * 7 + row * 13) % 500}});
        // The counts add up to the total, 4 + 9 + 9 = 22, and rows 3 and 7 tie at 9, so every
        // reveal carries two winners.
        reveals.push_back({{"itemId", id},
                           {"counts", {{"0", 4}, {"3", 9}, {"7", 9}}},
                           {"winnerTiers", Json::array({3, 7})},
                           {"revealedAt", "2026-01-01T12:00:00Z"},
                           {"total", 22}});
    }
    const Json reply{{"enabled", true},
                     {"activeItemId", "piece-3"},
                     {"tallies", tallies},
                     {"reveals", reveals},
                     {"health", {{"acceptedWrites10s", 40}, {"newVoters10s", 3}}}};
    for (auto _ : state)
        benchmark::DoNotOptimize(tierVotingState(reply, ids, kRows));
}
BENCHMARK(BM_TierVotingState)->Unit(benchmark::kMicrosecond);

// 100 events from another screen, each newer than the last, applied and notified.
void BM_HundredPlaceEventsThroughTheController(benchmark::State& state) {
    auto repository = std::make_shared<test::FakeTierRepository>();
    repository->addBoard(QStringLiteral("Full"), fullBoard().tiers, fullBoard().items);
    test::ManualClock clock;
    TierStudioController::Options options;
    // The controller gets a pointer to the clock, so the clock is declared first and outlives it.
    // With the fixed random function, runs do not depend on real time or chance.
    options.clock = &clock;
    options.random = [](int) { return 0; };
    TierStudioController studio(repository, options);
    test::runTask(studio.load());
    test::drainEvents();
    // Taken only after load() and the drained events, because back() needs a channel to exist. The
    // repository keeps the list of channels and must stay alive while this reference is used.
    test::FakeTierChannel& channel = *repository->channels.back();
    int sequence = 0;
    std::vector<Json> events;
    for (auto _ : state) {
        state.PauseTiming();
        events.clear();
        for (int i = 0; i < 100; ++i) {
            ++sequence;
            // Zero padding keeps the width fixed, so within the day text order is time order.
            // Sequence 3725 gives 01:02:05.
            const QString version = QStringLiteral("2026-01-02T%1:%2:%3.000000Z")
                                        .arg(sequence / 3600 % 24, 2, 10, QLatin1Char('0'))
                                        .arg(sequence / 60 % 60, 2, 10, QLatin1Char('0'))
                                        .arg(sequence % 60, 2, 10, QLatin1Char('0'));
            // 37 shares no factor with 300, so no piece comes up twice within a batch. Sequence 10
            // moves piece-70 (370 % 300) to row 10 at index 3.
            events.push_back(Json{{"itemId", "piece-" + std::to_string((sequence * 37) % kPieces)},
                                  {"tier", sequence % kRows},
                                  {"index", sequence % 7},
                                  {"version", version.toStdString()},
                                  {"nonce", sequence}});
        }
        state.ResumeTiming();
        for (const Json& event : events)
            channel.deliver(kTierPlaceEvent, event);
        // Runs inside the timed part, so work queued by the batch is counted here and not left for
        // the next iteration.
        QCoreApplication::processEvents();
    }
    studio.dispose();
}
BENCHMARK(BM_HundredPlaceEventsThroughTheController)->Unit(benchmark::kMillisecond);

} // namespace
