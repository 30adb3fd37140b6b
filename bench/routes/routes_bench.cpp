// SPDX-License-Identifier: GPL-3.0-or-later
// Resolving a location against the app's whole route table, with the entry gates and the routes'
// own redirects, as every navigation and every link check does.
#include "routes/app_destinations.h"
#include "routes/app_routes.h"
#include "routes/entry_gates.h"

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

GlobalRedirect signedInGates() {
    return [](const RouteLocation& location) {
        return entryRedirect(location,
                             {.signedIn = true,
                              .standing = MemberStanding{.acceptedCurrentTerms = true},
                              .entryDestination = [](const std::optional<QString>& next) {
                                  return safeAppDestination(next).value_or(QStringLiteral("/vault"));
                              }});
    };
}

void resolveEach(benchmark::State& state, const QStringList& locations) {
    const RouteTable& table = appRoutePatterns();
    const GlobalRedirect gates = signedInGates();
    for (auto _ : state) {
        for (const auto& location : locations) {
            auto result = resolveLocation(table, gates, RouteLocation::parse(location), {});
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * locations.size());
}

// Deep in the last branch routes are tried: the worst case of a match.
void BM_ResolveDeepLocation(benchmark::State& state) {
    resolveEach(state, {QStringLiteral("/admin/appearance"), QStringLiteral("/sketch-to-cad")});
}
BENCHMARK(BM_ResolveDeepLocation)->Unit(benchmark::kMicrosecond);

// A legacy alias and a redirect-only route, each followed by a second pass of the gates.
void BM_ResolveWithRedirects(benchmark::State& state) {
    resolveEach(state, {QStringLiteral("/watch?sort=new"), QStringLiteral("/trading/42"),
                        QStringLiteral("/profile")});
}
BENCHMARK(BM_ResolveWithRedirects)->Unit(benchmark::kMicrosecond);

// A location no route knows runs through the whole table.
void BM_ResolveUnknown(benchmark::State& state) {
    resolveEach(state, {QStringLiteral("/nowhere/at/all")});
}
BENCHMARK(BM_ResolveUnknown)->Unit(benchmark::kMicrosecond);

// The link check of `next`, which matches the path against the table.
void BM_SafeAppDestination(benchmark::State& state) {
    const std::optional<QString> next = QStringLiteral("/market/brands/Foo%20Bar/Para%203?x=1");
    for (auto _ : state)
        benchmark::DoNotOptimize(safeAppDestination(next));
}
BENCHMARK(BM_SafeAppDestination)->Unit(benchmark::kMicrosecond);

} // namespace
