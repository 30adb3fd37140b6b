// SPDX-License-Identifier: GPL-3.0-or-later
// Run a Release build: dadav_bench_reports. The collection CSV of 10,000 items and the collection
// report's three-level sort of 10,000 items, and the insurance schedule rebuilt for 10,000 items:
// sort, lines, totals and the model reset (budgets: 200 ms, 50 ms and 100 ms).
#include "features/reports/collection_csv.h"
#include "features/reports/collection_report.h"
#include "features/reports/documents/documents.h"
#include "features/reports/insurance_schedule.h"
#include "features/reports/ui/schedule_lines_model.h"

#include <benchmark/benchmark.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Times the CSV export, the three-level sort and the schedule rebuild on a synthetic collection
// made before each loop, so building it is not measured. Apart from constant fields, values follow
// from the index i, which gives every run the same input with repeated brands, mixed currencies
// and gaps: item 0 has no variant, notes or current value and is priced in EUR. Each loop hands
// part of its result to DoNotOptimize, so the compiler cannot drop it as unused.
std::vector<Knife> benchItems(int count) {
    std::vector<Knife> items;
    items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Knife k;
        // Multiplying by the prime 7919 scatters the ids without repeating one, as long as count
        // is not a multiple of it: with 10,000 items, i = 1 gives 7919 (hex 00001eef) and i = 2
        // gives 5838. The product is an int, which limits count to about 271,000.
        k.id = u"%1-0000-4000-8000-000000000000"_s.arg(i * 7919 % count, 8, 16, QChar(u'0'));
        k.userId = u"member"_s;
        k.category = u"folding_knife"_s;
        k.brand = u"Brand %1"_s.arg(i % 37);
        k.model = u"Model %1"_s.arg(i % 211);
        k.variant = i % 3 ? std::optional<QString>(u"Variant, \"%1\""_s.arg(i)) : std::nullopt;
        k.bladeSteel = i % 2 ? u"M390"_s : u"s30v"_s;
        k.notes = i % 5 ? std::optional<QString>(u"=note %1\nsecond line"_s.arg(i)) : std::nullopt;
        k.opener = u"thumb stud, flipper"_s;
        k.purchasePrice = 100 + i % 400;
        k.shippingCost = 8.5;
        k.purchaseCurrency = i % 4 ? u"USD"_s : u"EUR"_s;
        k.currentValue = i % 9 ? std::optional<double>(150 + i % 500) : std::nullopt;
        k.bladeLengthMm = 80 + i % 30;
        k.createdAt = u"2024-01-02T03:04:05.123456+00:00"_s;
        items.push_back(std::move(k));
    }
    return items;
}

void BM_CollectionCsv10000(benchmark::State& state) {
    const std::vector<Knife> items = benchItems(10'000);
    qsizetype size = 0;
    for (auto _ : state) {
        const QString text = collectionCsv(items);
        // The conversion to UTF-8 sits inside the loop, so its time counts too.
        size = text.toUtf8().size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_CollectionCsv10000)->Unit(benchmark::kMillisecond);

void BM_SortedCollectionReport10000ThreeLevels(benchmark::State& state) {
    const std::vector<Knife> items = benchItems(10'000);
    const CollectionReportCurrency currency(u"EUR"_s, {{u"USD"_s, 1.0}, {u"EUR"_s, 0.9}});
    const std::vector<CollectionReportSort> levels{
        {u"brand"_s, false}, {u"current_value"_s, true}, {u"model"_s, false}};
    for (auto _ : state) {
        const std::vector<Knife> sorted = sortedCollectionReport(items, levels, currency);
        benchmark::DoNotOptimize(sorted.data());
    }
}
BENCHMARK(BM_SortedCollectionReport10000ThreeLevels)->Unit(benchmark::kMillisecond);

void BM_InsuranceScheduleRebuild10000(benchmark::State& state) {
    const std::vector<Knife> items = benchItems(10'000);
    const CurrencyRates rates{{u"USD"_s, 1.0}, {u"EUR"_s, 0.9}};
    ScheduleLinesModel model;
    const ScheduleSort orders[] = {ScheduleSort::brandModel, ScheduleSort::value, ScheduleSort::steel};
    std::size_t turn = 0;
    for (auto _ : state) {
        // Cycles through the three orders, so the reported time is a mix of them and successive
        // rebuilds differ in order. Only lines is moved out below, which leaves totals readable
        // afterwards.
        InsuranceScheduleView view = insuranceScheduleView(items, orders[turn++ % 3], u"EUR"_s, rates);
        model.setLines(std::move(view.lines), u"EUR"_s);
        benchmark::DoNotOptimize(view.totals.totalValue);
    }
}
BENCHMARK(BM_InsuranceScheduleRebuild10000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace dadav
