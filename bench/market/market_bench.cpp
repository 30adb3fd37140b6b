// SPDX-License-Identifier: GPL-3.0-or-later
// `applyBrandControls` and `applyModelControls` over 10,000 generated rows with a query and (for
// brands) a filter set, each sort in both directions; and 500 `market_model_value` rows read from
// the answer's bytes into records and through every accessor.
#include "features/market/market_records.h"
#include "features/market/market_rules.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace dadav;

// Times the market list rules and the reading of model rows on generated data. One row generator
// serves all three benchmarks: its rows become brand or model records for the sort and filter
// runs, or are dumped to bytes for the parsing run. The data is made before each loop, so only the
// rules or the parsing and accessors are timed. Rows are computed from their index, which makes
// every run work on the same input. The generator picks a brand by index modulo 12, the length of
// this array.
const char* const kBrands[] = {"Spyderco",    "Benchmade",  "Civivi", "Kershaw",
                               "Chris Reeve", "Microtech",  "Buck",   "Opinel",
                               "Victorinox",  "Cold Steel", "Boker",  "Ontario"};

Json modelRow(int i) {
    Json row = {{"brand", std::string(kBrands[i % 12]) + (i % 5 == 0 ? "" : " " + std::to_string(i % 97))},
                {"model", "Model " + std::to_string(i)},
                {"sale_count", 10 + (i * 37) % 900}};
    // Every ninth row, starting at 0, has no price keys at all, so the code under test also meets
    // missing values. Row 10 gets a median of 40 + 530 % 600 = 570 and a deviation of 570 * 0.15 =
    // 85.5. The deviation runs from 0.05 to 0.44 of the median, which varies how steady the prices
    // are.
    if (i % 9 != 0) {
        const double median = 40 + (i * 53) % 600;
        row["median_price"] = median;
        row["p25"] = median * 0.85;
        row["p75"] = median * 1.2;
        row["min_price"] = median * 0.5;
        row["max_price"] = median * 1.9;
        row["price_stddev"] = median * (0.05 + (i % 40) / 100.0);
    }
    return row;
}

std::vector<BrandValue> brandRows(int count) {
    std::vector<BrandValue> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        Json row = modelRow(i);
        // A brand row is a model row without the model's name and quartiles, plus a model count
        // from 1 to 60.
        row.erase("model");
        row.erase("p25");
        row.erase("p75");
        row["model_count"] = 1 + i % 60;
        rows.push_back(BrandValue::fromRow(std::move(row)));
    }
    return rows;
}

std::vector<ModelValue> modelRows(int count) {
    std::vector<ModelValue> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        rows.push_back(ModelValue::fromRow(modelRow(i)));
    return rows;
}

// Arguments: the sort, then 1 for ascending.
void BM_ApplyBrandControls10000(benchmark::State& state) {
    const std::vector<BrandValue> rows = brandRows(10'000);
    // The argument is cast straight to the enum, so the numbers registered below must stay in step
    // with its values. Five sorts in two directions make ten runs.
    const auto sort = BrandSort(state.range(0));
    const bool ascending = state.range(1) != 0;
    const QSet<QString> filter{kSteady, kModerate};
    const QString query = QStringLiteral(" e ");
    for (auto _ : state) {
        auto shown = applyBrandControls(rows, ascending, query, sort, filter);
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_ApplyBrandControls10000)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_ApplyModelControls10000(benchmark::State& state) {
    const std::vector<ModelValue> rows = modelRows(10'000);
    const auto sort = ModelSort(state.range(0));
    const bool ascending = state.range(1) != 0;
    // With letter case ignored, this text occurs in the 1,111 generated names whose number starts
    // with 1.
    const QString query = QStringLiteral("model 1");
    for (auto _ : state) {
        auto shown = applyModelControls(rows, ascending, query, sort);
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_ApplyModelControls10000)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_ReadModelValueRows500(benchmark::State& state) {
    Json answer = Json::array();
    for (int i = 0; i < 500; ++i)
        answer.push_back(modelRow(i));
    const QByteArray bytes = dumpJson(answer);
    for (auto _ : state) {
        const std::vector<ModelValue> rows = readModelValueRows(bytes);
        // Adding up every accessor's result keeps the reads from being optimised away; texts count
        // by their length and missing prices as 0.
        double sum = 0;
        for (const ModelValue& row : rows) {
            sum += double(row.name().size() + row.saleCount()) + row.medianPrice().value_or(0) +
                   row.p25().value_or(0) + row.p75().value_or(0) + row.minPrice().value_or(0) +
                   row.maxPrice().value_or(0) + row.priceStddev().value_or(0) +
                   double(row.steadiness().size());
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadModelValueRows500)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main for this benchmark program, so it cannot be linked together with another file that
// does the same.
BENCHMARK_MAIN();
