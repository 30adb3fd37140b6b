// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/bench_tasks.h"
#include "core/offline/offline_cache_store.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;
using bench::finished;
using bench::FixedClock;
using bench::knifeRow;

// Times reading one large cached list back through getOrFetchJson. The list is written once to a
// temporary directory before the loop, and each pass then asks for it under the same member and
// key, so the write is left out of the timing. Both access callbacks answer true and the clock is
// a FixedClock, which keeps the conditions the same from pass to pass.
void BM_GetOrFetchJsonCachedList10k(benchmark::State& state) {
    QTemporaryDir dir;
    FixedClock clock;
    OfflineCacheStore store(dir.path().toStdString(),
                            {.isCurrentUser = [](const QString&) { return true; },
                             .isOfflineAccessEnabled = [](const QString&) { return true; },
                             .notifyChanged = [] {}},
                            clock);
    const QString member = QStringLiteral("member-1");
    const QString key = QStringLiteral("vault:list:archived=0:sold=0");
    Json list = Json::array();
    for (int i = 0; i < 10'000; ++i)
        list.push_back(knifeRow(i));
    (void)finished(store.writeJson(member, key, list));
    // This lambda has no co_await or co_return, so it is a plain function and throws at the call
    // itself. A read that misses the cache therefore can't pass as a cached one.
    const OfflineCacheStore::Fetch fetch = []() -> QCoro::Task<Json> {
        throw std::logic_error("must answer from disk");
    };
    for (auto _ : state) {
        Json answer = finished(store.getOrFetchJson(key, member, fetch));
        benchmark::DoNotOptimize(answer);
        if (answer.size() != 10'000)
            state.SkipWithError("wrong answer");
    }
    // Read after the loop, so the file lookup adds nothing to the measured time.
    state.counters["file_bytes"] = double(std::filesystem::file_size(store.entryFile(member, key)));
}
BENCHMARK(BM_GetOrFetchJsonCachedList10k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
