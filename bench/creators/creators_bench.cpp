// SPDX-License-Identifier: GPL-3.0-or-later
// `orderCreatorChannels` over 10,000 channels with every third follow unordered, and the feed record
// built from the rows as they arrive: 1,000 channels, 48 videos, 2,000 disabled alert kinds.
#include "core/json/json.h"
#include "features/creators/creator_records.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace dadav;

// Builds synthetic channel, follow and video rows and times ordering the channels and assembling
// the feed from them. Channel i and follow i share the id "UC" + i, so equal counts give every
// follow a matching channel. Both benchmarks prepare their rows before the loop, which leaves only
// the call under test in the timing.
Json channelRows(int count) {
    Json rows = Json::array();
    for (int i = 0; i < count; ++i)
        rows.push_back({{"id", "UC" + std::to_string(i)},
                        {"title", "Channel " + std::to_string(i)},
                        {"handle", "@channel" + std::to_string(i)},
                        {"thumbnail", "https://img.example/" + std::to_string(i) + ".jpg"},
                        {"display_name", i % 2 ? Json(nullptr) : Json("Display " + std::to_string(i))},
                        {"bio", "Knives and carry."}});
    return rows;
}

Json followRows(int count) {
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        Json row = {{"channel_id", "UC" + std::to_string(i)}, {"user_id", "m1"}};
        // When i is a multiple of 3 the key is absent, not null. The other values repeat: with
        // count 10000, i = 1 and i = 98 both get 8, so the ordering also meets ties.
        if (i % 3)
            row["sort_order"] = (count - i) % 97;
        rows.push_back(std::move(row));
    }
    return rows;
}

void BM_OrderCreatorChannels(benchmark::State& state) {
    const Json rows = channelRows(10000);
    std::vector<CreatorChannel> channels;
    // Converted ahead of the loop, so building CreatorChannel objects is not counted as ordering.
    for (const Json& row : rows)
        channels.emplace_back(row);
    const Json follows = followRows(10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(orderCreatorChannels(channels, follows));
}
BENCHMARK(BM_OrderCreatorChannels)->Unit(benchmark::kMillisecond);

void BM_CreatorFeedFromRows(benchmark::State& state) {
    const Json channels = channelRows(1000);
    const Json follows = followRows(1000);
    std::vector<QString> disabled;
    // Twice as many entries as channels: UC1000 to UC1999 match no row here.
    for (int i = 0; i < 2000; ++i)
        disabled.push_back(QStringLiteral("creator_channel:UC") + QString::number(i));
    Json videos = Json::array();
    // One video for each of UC0 to UC47, all with the same publish time, so that time alone cannot
    // order them.
    for (int i = 0; i < 48; ++i)
        videos.push_back({{"video_id", "vid" + std::to_string(10000000 + i)},
                          {"channel_id", "UC" + std::to_string(i)},
                          {"title", "Upload " + std::to_string(i)},
                          {"published_at", "2026-03-01T10:00:00Z"}});
    for (auto _ : state)
        benchmark::DoNotOptimize(creatorFeedFromRows(follows, disabled, channels, videos));
}
BENCHMARK(BM_CreatorFeedFromRows)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
