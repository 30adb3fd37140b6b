// SPDX-License-Identifier: GPL-3.0-or-later
// The collection table's sort over 100,000 rows: one level (Brand), and three levels (Category,
// Paid grouped by currency, Brand). Each run re-sorts the whole table as a column choice does.
#include "features/vault/table/collection_table_controller.h"

#include "bench/bench_tasks.h"

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

const char* const kBrands[] = {"Spyderco", "Benchmade", "Chris Reeve", "Zero Tolerance",
                               "Civivi",   "Kershaw",   "Buck"};
const char* const kCategories[] = {"knife", "knife", "knife", "pen", "flashlight", "watch", "zippo"};
const char* const kCurrencies[] = {"USD", "USD", "EUR", "GBP", "JPY"};

std::vector<KnifeRef> generatedRows(int count) {
    std::vector<KnifeRef> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Knife k;
        // Version 4 ids look random: they differ early, as real ones do.
        const quint64 bits = (static_cast<quint64>(i) + 1) * 0x9E3779B97F4A7C15ULL;
        k.id = QStringLiteral("%1-0000-4000-8000-%2")
                   .arg(bits >> 32, 8, 16, QLatin1Char('0'))
                   .arg(i, 12, 10, QLatin1Char('0'));
        k.userId = QStringLiteral("member-1");
        k.brand = QString::fromUtf8(kBrands[i % 7]);
        k.model = QStringLiteral("Paramilitary %1").arg(i);
        k.category = QString::fromUtf8(kCategories[(i / 7) % 7]);
        k.purchaseCurrency = QString::fromUtf8(kCurrencies[i % 5]);
        if (i % 11)
            k.purchasePrice = 50 + (i * 37) % 900 + 0.95;
        k.notes = QStringLiteral("Carried on weekends, sharpened twice");
        k.updatedAt = QStringLiteral("2025-06-01T10:00:00.000000+00:00");
        rows.push_back(std::make_shared<const Knife>(std::move(k)));
    }
    return rows;
}

class NoClipboard final : public TextClipboard {
public:
    QCoro::Task<std::optional<QString>> readText() override { co_return std::nullopt; }
    QCoro::Task<void> writeText(QString) override { co_return; }
};

void sortBy(benchmark::State& state, const std::vector<std::pair<QString, bool>>& clicks) {
    static const std::vector<KnifeRef> rows = generatedRows(100'000);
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
