// SPDX-License-Identifier: GPL-3.0-or-later
// The collection table's sort over 100,000 rows: one level (Brand), and three levels (Category,
// Paid grouped by currency, Brand). Each run re-sorts the whole table as a column choice does.
#include "features/collection_screen/table/collection_table_controller.h"

#include "bench/bench_tasks.h"
#include "bench/vault/collection_table_rows.h"

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

class NoClipboard final : public TextClipboard {
public:
    QCoro::Task<std::optional<QString>> readText() override { co_return std::nullopt; }
    QCoro::Task<void> writeText(QString) override { co_return; }
};

void sortBy(benchmark::State& state, const std::vector<std::pair<QString, bool>>& clicks) {
    static const std::vector<KnifeRef> rows = bench::generatedRows(100'000);
    bench::FixedClock clock;
    NoClipboard clipboard;
    CollectionTableController table(rows, {}, nullptr, clipboard, clock);
    for (const auto& [key, command] : clicks)
        table.sort(key, command);
    for (auto _ : state) {
        table.chooseColumns(kCollectionDefaultColumns); // same columns: only the sort runs again
        benchmark::DoNotOptimize(table.rows().front());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
}

void BM_CollectionSortOneLevel(benchmark::State& state) {
    sortBy(state, {{QStringLiteral("brand"), false}});
}
BENCHMARK(BM_CollectionSortOneLevel)->Unit(benchmark::kMillisecond);

void BM_CollectionSortThreeLevelsWithPaid(benchmark::State& state) {
    sortBy(state, {{QStringLiteral("category"), false},
                   {QStringLiteral("purchase_price"), true},
                   {QStringLiteral("brand"), true}});
}
BENCHMARK(BM_CollectionSortThreeLevelsWithPaid)->Unit(benchmark::kMillisecond);

} // namespace
