// SPDX-License-Identifier: GPL-3.0-or-later
// `caseBoardEntries` over a 10,000-entry board answer (8,000 listings, 2,000 wants) for a few
// search texts and sorts, and the same answer's bytes read into a `CaseFeed`, every getter asked.
#include "core/json/json.h"
#include "features/trading/case_board.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace dadav;

const char* const kBrands[] = {"Spyderco", "Benchmade", "Civivi", "Kershaw", "Chris Reeve", "Microtech"};
const char* const kKinds[] = {"sell", "trade", "both"};
const QUrl kOrigin(QStringLiteral("http://127.0.0.1:54321"));

QByteArray boardAnswer() {
    Json items = Json::array();
    for (int i = 0; i < 8000; ++i) {
        const bool safe = i % 10 != 0;
        items.push_back(
            {{"knife_id", "k" + std::to_string(i)},
             {"seller_id", "u" + std::to_string(i % 300)},
             {"handle", "member" + std::to_string(i % 300)},
             {"display_name", "Member " + std::to_string(i % 300)},
             {"brand", kBrands[i % 6]},
             {"model", "Model " + std::to_string(i)},
             {"category", i % 7 == 0 ? "pen" : "knife"},
             {"ask_kind", kKinds[i % 3]},
             {"ask_price", 50 + i % 700},
             {"ask_currency", "USD"},
             {"ask_note", "Carried a few times."},
             {"cover_image_url", safe ? "http://127.0.0.1:54321/storage/v1/object/public/knife-covers/u/" +
                                            std::to_string(i) + ".jpg"
                                      : "https://mirror.example/x.jpg"},
             {"for_sale_at", "2026-03-" + std::to_string(10 + i % 18) + "T10:00:00.123456+00:00"},
             {"view_count", i % 97},
             {"comment_count", i % 5},
             {"seller_is_public", i % 2 == 0},
             {"email_hash", "abc" + std::to_string(i % 300)},
             {"avatar_source", "gravatar"}});
    }
    Json wants = Json::array();
    for (int i = 0; i < 2000; ++i)
        wants.push_back({{"id", "w" + std::to_string(i)},
                         {"user_id", "u" + std::to_string(i % 300)},
                         {"handle", "member" + std::to_string(i % 300)},
                         {"title", "ISO " + std::string(kBrands[i % 6]) + " Model " + std::to_string(i)},
                         {"brand", kBrands[i % 6]},
                         {"budget", 100 + i % 300},
                         {"currency", "USD"},
                         {"body", "Looking for a clean one."},
                         {"created_at", "2026-03-" + std::to_string(10 + i % 18) + "T09:00:00Z"},
                         {"view_count", i % 31}});
    return dumpJson(Json{{"items", std::move(items)}, {"wants", std::move(wants)}});
}

const QByteArray& answer() {
    static const QByteArray bytes = boardAnswer();
    return bytes;
}

void BM_BoardPerSearchText(benchmark::State& state) {
    const CaseFeed feed = CaseFeed::fromJson(parseJson(answer()));
    const QString queries[] = {QString(), QStringLiteral("spy"), QStringLiteral("model 12"),
                               QStringLiteral("nothing")};
    CaseBrowseFilter filter;
    filter.sort = state.range(0) == 0 ? QStringLiteral("newest") : QStringLiteral("views");
    std::size_t shown = 0;
    int n = 0;
    for (auto _ : state) {
        filter.q = queries[n++ % 4];
        shown += caseBoardEntries(feed, filter, kOrigin).size();
    }
    benchmark::DoNotOptimize(shown);
}
BENCHMARK(BM_BoardPerSearchText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadAnswerIntoRecords(benchmark::State& state) {
    for (auto _ : state) {
        CaseFeed feed = CaseFeed::fromJson(parseJson(answer()));
        benchmark::DoNotOptimize(feed.items.size() + feed.wants.size());
    }
}
BENCHMARK(BM_ReadAnswerIntoRecords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
