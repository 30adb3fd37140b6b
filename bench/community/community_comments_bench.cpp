// SPDX-License-Identifier: GPL-3.0-or-later
// The interactions controller holding 10,000 comments of one carry takes the next page of 50, ten of
// which it holds already: the page read, filtered by id and appended.
#include "bench/bench_tasks.h"
#include "features/community/carry_interactions_controller.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace dadav;

Json benchComment(int n) {
    return Json{{"id", "c" + std::to_string(n)},
                {"user_id", "u" + std::to_string(n % 40)},
                {"name", "Collector " + std::to_string(n % 40)},
                {"body", "That clip looks original, nice find #" + std::to_string(n)},
                {"created_at", "2026-01-01T10:00:00." + std::to_string(100000 + n % 900000) + "Z"}};
}

std::vector<Json> benchPage(int from, int count) {
    std::vector<Json> rows;
    rows.reserve(std::size_t(count));
    for (int n = from; n < from + count; ++n)
        rows.push_back(benchComment(n));
    return rows;
}

void BM_CommentPageAppendedTo10000(benchmark::State& state) {
    bench::FixedClock clock;
    const std::vector<Json> held = benchPage(0, 10'000);
    const std::vector<Json> next = benchPage(9'990, 50); // ten repeat the newest held ones
    auto answer = std::make_shared<std::vector<Json>>();
    CarryFeedActions actions;
    // Answered inline, so a page is in the block when the call returns.
    actions.comments = [answer](CarryFeedEntry, CarryCommentCursor) -> QCoro::Task<std::vector<Json>> {
        co_return *answer;
    };
    actions.viewerId = [] { return std::optional<QString>(QStringLiteral("u1")); };
    const CarryFeedEntry carry{.userId = QStringLiteral("o1"),
                               .handle = QStringLiteral("ann"),
                               .carryDate = QStringLiteral("2026-01-01")};
    for (auto _ : state) {
        state.PauseTiming();
        auto block = std::make_unique<CarryInteractionsController>(carry, actions, clock);
        *answer = held;
        block->toggleComments();
        *answer = next;
        state.ResumeTiming();
        block->loadMoreComments();
        state.PauseTiming();
        if (block->state().commentRows.size() != 10'040)
            state.SkipWithError("the page was not appended once");
        block.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CommentPageAppendedTo10000)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

BENCHMARK_MAIN();
