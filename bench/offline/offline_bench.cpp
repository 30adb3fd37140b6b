// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_cache_store.h"
#include "core/offline/vault_outbox_store.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using namespace dadav;

// Time stands still, so a cached entry stays fresh for the whole run.
class FixedClock final : public Clock {
public:
    Timestamp nowUtc() const override { return Timestamp::parse(std::string_view("2026-01-01T12:00:00Z")); }
    Duration monotonic() const override { return Duration(0); }
    QCoro::Task<void> sleep(Duration) override { co_return; }
};

// Without an application object every step of these stores resumes inline, so a task is done when
// its call returns.
template <typename T>
T finished(QCoro::Task<T> task) {
    std::optional<T> out;
    [](QCoro::Task<T> t, std::optional<T>& o) -> QCoro::Task<void> {
        o = co_await std::move(t);
    }(std::move(task), out);
    if (!out)
        throw std::logic_error("task did not finish inline");
    return std::move(*out);
}

void finished(QCoro::Task<void> task) {
    bool done = false;
    [](QCoro::Task<void> t, bool& d) -> QCoro::Task<void> {
        co_await std::move(t);
        d = true;
    }(std::move(task), done);
    if (!done)
        throw std::logic_error("task did not finish inline");
}

Json knifeRow(int i) {
    return Json{{"id", "8f1c2d3e-0000-4000-8000-" + std::to_string(100000000000 + i)},
                {"name", "Paramilitary 3 #" + std::to_string(i)},
                {"maker", "Spyderco"},
                {"category", "knife"},
                {"blade_steel", "S45VN"},
                {"blade_length_mm", 75.0},
                {"weight_g", 98},
                {"purchase_price", 189.95},
                {"is_favorite", i % 7 == 0},
                {"tags", Json::array({"edc", "folder"})},
                {"updated_at", "2026-01-01T10:00:00.123456+00:00"}};
}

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
    const OfflineCacheStore::Fetch fetch = []() -> QCoro::Task<Json> {
        throw std::logic_error("must answer from disk");
    };
    for (auto _ : state) {
        Json answer = finished(store.getOrFetchJson(key, member, fetch));
        benchmark::DoNotOptimize(answer);
        if (answer.size() != 10'000)
            state.SkipWithError("wrong answer");
    }
    state.counters["file_bytes"] = double(std::filesystem::file_size(store.entryFile(member, key)));
}
BENCHMARK(BM_GetOrFetchJsonCachedList10k)->Unit(benchmark::kMillisecond);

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
        // Merges into a queued write, so the queue stays at 1,000 entries.
        finished(store.enqueue(member, VaultMutationOp::Update,
                               QStringLiteral("item-") + QString::number(i++ % 1000),
                               Json{{"notes", "sharpened " + std::to_string(i)}}, std::nullopt));
    }
    state.counters["file_bytes"] = double(std::filesystem::file_size(store.file(member)));
}
BENCHMARK(BM_EnqueueIntoOutboxOf1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
