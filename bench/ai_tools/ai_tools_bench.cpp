// SPDX-License-Identifier: GPL-3.0-or-later
// The page builds the five cards' plans at every rebuild; the photo progress arrives in pieces of
// any size. Budgets: 25 ms for the five plans over 10,000 pieces; at least 200 MB/s through the
// reader in 64 KiB pieces and 20 MB/s in 7-byte pieces.
#include "data/knife.h"
#include "features/vault/collection_ai.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace dadav;

// Times the building of the AI plans over a generated collection and the splitting of a progress
// stream into lines. Both inputs are made before the loops: a vector of knives whose gaps follow
// remainders of the index, and a byte stream cut into pieces of the benchmark's argument. Each
// pass then uses fresh plans or a fresh reader, so nothing carries over between passes.
std::vector<Knife> generatedCollection(int count) {
    std::vector<Knife> items;
    items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Knife k;
        k.id = QStringLiteral("knife-%1").arg(i);
        k.userId = QStringLiteral("member");
        k.bladeSteel = i % 3 ? QStringLiteral("S30V") : QString();
        if (i % 2)
            k.bladeShape = QStringLiteral("Drop point");
        if (i % 5 == 0)
            k.valueSource = QStringLiteral("user");
        if (i % 4 == 0)
            k.valueUpdatedAt = QStringLiteral("2026-01-01T00:00:00Z");
        // Every seventh knife has no cover; of the rest, odd ones get a storage address and even
        // ones a maker's address.
        if (i % 7)
            k.coverImageUrl =
                i % 2 ? QStringLiteral("https://x.example/storage/v1/object/public/c/%1.jpg").arg(i)
                      : QStringLiteral("https://maker.example/%1.jpg").arg(i);
        k.isArchived = i % 50 == 0;
        items.push_back(std::move(k));
    }
    return items;
}

void BM_FivePlans(benchmark::State& state) {
    const std::vector<Knife> items = generatedCollection(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const CollectionAiAction action : kCollectionAiActions) {
            // The member id equals the `userId` given to all the generated knives, so the whole
            // collection belongs to that member.
            CollectionAiPlan plan(action, false, items, QStringLiteral("member"));
            benchmark::DoNotOptimize(plan.maximumCredits());
        }
    }
}
BENCHMARK(BM_FivePlans)->Arg(10000)->Unit(benchmark::kMillisecond);

QByteArray progressLines(int count) {
    QByteArray line = R"({"done":1,"found":1,"note":")";
    // Pads the line to exactly 300 bytes: 28 bytes of opening, 269 of filler and the 3 bytes added
    // next, newline included.
    line += QByteArray(300 - line.size() - 3, 'x');
    line += "\"}\n";
    return line.repeated(count);
}

void BM_LineReader(benchmark::State& state) {
    const QByteArray stream = progressLines(10000);
    const qsizetype piece = state.range(0);
    std::vector<QByteArray> pieces;
    // `mid` shortens the last piece to what is left. The 3,000,000 bytes make 46 pieces of 65,536
    // or 428,572 of 7, where a line spans over 40 pieces.
    for (qsizetype at = 0; at < stream.size(); at += piece)
        pieces.push_back(stream.mid(at, piece));
    for (auto _ : state) {
        // A new reader per pass starts without a leftover partial line; within a pass it must be
        // the same one, since lines cross pieces.
        CollectionAiLineReader reader;
        std::size_t lines = 0;
        for (const QByteArray& p : pieces)
            lines += reader.feed(p).size();
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * stream.size());
}
BENCHMARK(BM_LineReader)->Arg(65536)->Arg(7)->Unit(benchmark::kMillisecond);

} // namespace
