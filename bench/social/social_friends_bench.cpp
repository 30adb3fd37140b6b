// SPDX-License-Identifier: GPL-3.0-or-later
// friends() after its two answers arrived: 10,000 friendship rows (accepted, incoming, own pending
// and declined, some members twice) joined with their profiles, then split into the three sections.
#include "features/social/social_repository.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

const QString kMe = QStringLiteral("11111111-1111-4111-8111-111111111111");

std::string memberId(int i) {
    return "8f1c2d3e-0000-4000-8000-" + std::to_string(100000000000 + i);
}

Json friendshipRows(int count) {
    static const char* const statuses[] = {"accepted", "pending", "pending", "declined"};
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        const bool mine = i % 2 == 0;
        const std::string other = memberId(i % (count - count / 10)); // a tenth of them twice
        rows.push_back(Json{{"id", "f" + std::to_string(i)},
                            {"requester_id", mine ? kMe.toStdString() : other},
                            {"addressee_id", mine ? other : kMe.toStdString()},
                            {"status", statuses[i % 4]}});
    }
    return rows;
}

Json profileRows(const Json& ids) {
    Json rows = Json::array();
    int i = 0;
    for (const Json& id : ids) {
        if (++i % 20 == 0)
            continue; // a member without a profile row
        rows.push_back(
            Json{{"id", id},
                 {"handle", "collector_" + std::to_string(i)},
                 {"display_name", i % 3 == 0 ? Json(nullptr) : Json("Collector " + std::to_string(i))},
                 {"avatar_url", "https://proj.example.co/storage/v1/object/public/user-avatars/a.png"}});
    }
    return rows;
}

void BM_FriendsJoinAndSections10000(benchmark::State& state) {
    const Json rows = friendshipRows(10'000);
    const Json profiles = profileRows(friendOtherIds(rows, kMe));
    for (auto _ : state) {
        const std::vector<Friend> list = joinFriends(rows, profiles, kMe);
        const FriendSections sections = friendSections(list);
        benchmark::DoNotOptimize(sections.friends.size());
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_FriendsJoinAndSections10000)->Unit(benchmark::kMillisecond);

// The ids the second request asks for, the part friends() does between its two answers.
void BM_FriendsDistinctIds10000(benchmark::State& state) {
    const Json rows = friendshipRows(10'000);
    for (auto _ : state)
        benchmark::DoNotOptimize(friendOtherIds(rows, kMe).size());
}
BENCHMARK(BM_FriendsDistinctIds10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
