// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/state/provider.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

constexpr int kMembers = 10000;

// Each invalidation gives the source a new value, so every member really recomputes.
int g_revision = 0;
const Provider<int> sourceProvider([](Ref&) { return ++g_revision; }, {.name = "sourceProvider"});
const ProviderFamily<int, int> memberProvider([](Ref& ref,
                                                 const int& id) { return ref.watch(sourceProvider) + id; },
                                              {.name = "memberProvider"});

// Invalidate the source, then read all 10,000 members again (each recomputes on its read).
void BM_InvalidateSourceAndRereadFamily(benchmark::State& state) {
    ProviderContainer container;
    for (int id = 0; id < kMembers; ++id)
        benchmark::DoNotOptimize(container.read(memberProvider(id)));
    for (auto _ : state) {
        container.invalidate(sourceProvider);
        long sum = 0;
        for (int id = 0; id < kMembers; ++id)
            sum += container.read(memberProvider(id));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_InvalidateSourceAndRereadFamily)->Unit(benchmark::kMillisecond);

// The same with every member listened to, as on screen: the end-of-turn flush recomputes all
// members and calls 10,000 listeners.
void BM_InvalidateSourceAndFlushListenedFamily(benchmark::State& state) {
    ProviderContainer container;
    std::vector<ProviderListener> listeners;
    long heard = 0;
    listeners.reserve(kMembers);
    for (int id = 0; id < kMembers; ++id)
        listeners.push_back(
            container.listen(memberProvider(id), [&heard](const auto&, const int&) { ++heard; }));
    QCoreApplication::sendPostedEvents();
    for (auto _ : state) {
        container.invalidate(sourceProvider);
        QCoreApplication::sendPostedEvents();
    }
    benchmark::DoNotOptimize(heard);
    if (heard != state.iterations() * kMembers)
        state.SkipWithError("not every listener was called once per turn");
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_InvalidateSourceAndFlushListenedFamily)->Unit(benchmark::kMillisecond);

} // namespace
