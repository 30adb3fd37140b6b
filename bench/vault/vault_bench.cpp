// SPDX-License-Identifier: GPL-3.0-or-later
// The collection steps that grow with the size of a collection: laying queued writes over a
// fetched list, seeding the per-item entries from a stored list, and queueing into a long outbox.
#include "bench/bench_tasks.h"
#include "core/offline/offline_cache_store.h"
#include "features/vault/vault_outbox_store.h"
#include "features/vault/vault_repository.h"
#include "features/vault/vault_rows.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;
using bench::finished;
using bench::FixedClock;
using bench::knifeRow;

const QString kMember = QStringLiteral("member-1");

Json listOf(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(knifeRow(i));
    return list;
}

// 10,000 fetched rows with 50 queued edits spread through them.
void BM_ApplyPendingRows10kWith50Queued(benchmark::State& state) {
    const Json fetched = listOf(10'000);
    std::vector<VaultMutation> queued;
    for (int i = 0; i < 50; ++i) {
        VaultMutation write;
        write.id =
            QString::fromStdString(fetched[static_cast<std::size_t>(i * 200)]["id"].get<std::string>());
        write.payload = Json{{"notes", "sharpened"}};
        queued.push_back(std::move(write));
    }
    const QString now = QStringLiteral("2026-01-01T12:00:00.000000Z");
    for (auto _ : state) {
        Json rows = vault_rows::applyPendingRows(fetched, queued, kMember, now);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ApplyPendingRows10kWith50Queued)->Unit(benchmark::kMillisecond);

// Seeding from a stored list: `first` writes every per-item entry (one file each), the reseed finds
// them all current and writes nothing.
void seedFromStoredList(benchmark::State& state, bool first) {
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    FixedClock clock;
    auto cache =
        std::make_shared<OfflineCacheStore>(dir.path().toStdString(),
                                            OfflineCacheHooks{
                                                .isCurrentUser = [](const QString&) { return true; },
                                                .isOfflineAccessEnabled = [](const QString&) { return true; },
                                                .notifyChanged = [] {},
                                            },
                                            clock);
    VaultRepository repository(VaultRepositoryServices{.cache = cache, .clock = &clock});
    (void)finished(cache->writeJson(kMember, VaultRepository::kActiveListKey, listOf(count)));
    if (!first)
        finished(repository.seedKnifeRowsFromSnapshot(VaultRepository::kActiveListKey, kMember));
    for (auto _ : state) {
        if (first) {
            state.PauseTiming();
            finished(cache->clearUser(kMember, true));
            (void)finished(cache->writeJson(kMember, VaultRepository::kActiveListKey, listOf(count)));
            state.ResumeTiming();
        }
        finished(repository.seedKnifeRowsFromSnapshot(VaultRepository::kActiveListKey, kMember));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_SeedPerItemEntries(benchmark::State& state) {
    seedFromStoredList(state, true);
}
BENCHMARK(BM_SeedPerItemEntries)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ReseedCurrentEntries(benchmark::State& state) {
    seedFromStoredList(state, false);
}
BENCHMARK(BM_ReseedCurrentEntries)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_EnqueueIntoOutboxOf1000(benchmark::State& state) {
    QTemporaryDir dir;
    VaultOutboxSections sections;
    VaultOutboxStore store(dir.path().toStdString(), {}, Clock::system(), sections);
    const QString member = QStringLiteral("member-1");
    for (int i = 0; i < 1000; ++i)
        finished(store.enqueue(member, VaultMutationOp::Update, QStringLiteral("item-") + QString::number(i),
                               knifeRow(i), QStringLiteral("2026-01-01T10:00:00.123456+00:00")));
    int i = 0;
    for (auto _ : state) {
        const int n = i++;
        // Merges into a queued write, so the queue stays at 1,000 entries.
        finished(store.enqueue(member, VaultMutationOp::Update,
                               QStringLiteral("item-") + QString::number(n % 1000),
                               Json{{"notes", "sharpened " + std::to_string(n)}}, std::nullopt));
    }
    state.counters["file_bytes"] = double(std::filesystem::file_size(store.file(member)));
}
BENCHMARK(BM_EnqueueIntoOutboxOf1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
