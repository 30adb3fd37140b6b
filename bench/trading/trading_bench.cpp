// SPDX-License-Identifier: GPL-3.0-or-later
// `caseBoardEntries` over a 10,000-entry board answer (8,000 listings, 2,000 wants) for a few
// search texts and sorts, and the same answer's bytes read into a `CaseFeed`, every getter asked.
#include "core/json/json.h"
#include "features/trading/case_board.h"

#include "case_board_answer.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

namespace {

using namespace dadav;

const QByteArray& answer() {
    static const QByteArray bytes = bench::caseBenchBoardAnswer();
    return bytes;
}

void BM_BoardPerSearchText(benchmark::State& state) {
    const CaseFeed feed = CaseFeed::fromText(answer());
    const QString queries[] = {QString(), QStringLiteral("spy"), QStringLiteral("model 12"),
                               QStringLiteral("nothing")};
    CaseBrowseFilter filter;
    filter.sort = state.range(0) == 0 ? QStringLiteral("newest") : QStringLiteral("views");
    std::size_t shown = 0;
    int n = 0;
    for (auto _ : state) {
        filter.q = queries[n++ % 4];
        shown += caseBoardEntries(feed, filter, bench::kCaseBenchOrigin).size();
    }
    benchmark::DoNotOptimize(shown);
}
BENCHMARK(BM_BoardPerSearchText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The answer's text to records as the repository reads it, in one pass.
void BM_ReadAnswerIntoRecords(benchmark::State& state) {
    // The one pass reads the same records as the parsed document, or nothing is timed.
    if (!(CaseFeed::fromText(answer()) == CaseFeed::fromJson(parseJson(answer())))) {
        std::cerr << "the one-pass read differs from the parsed document\n";
        std::abort();
    }
    for (auto _ : state) {
        CaseFeed feed = CaseFeed::fromText(answer());
        benchmark::DoNotOptimize(feed.items.size() + feed.wants.size());
    }
}
BENCHMARK(BM_ReadAnswerIntoRecords)->Unit(benchmark::kMillisecond);

// The same through the parsed document, for comparison.
void BM_ReadParsedAnswerIntoRecords(benchmark::State& state) {
    for (auto _ : state) {
        CaseFeed feed = CaseFeed::fromJson(parseJson(answer()));
        benchmark::DoNotOptimize(feed.items.size() + feed.wants.size());
    }
}
BENCHMARK(BM_ReadParsedAnswerIntoRecords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
