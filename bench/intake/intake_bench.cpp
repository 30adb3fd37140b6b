// SPDX-License-Identifier: GPL-3.0-or-later
// A queue of 300 entries with drafts and frozen save payloads: persisting one change (serialise and
// write to the file store) and restoring it (read, decode, repair).
#include "core/async/clock.h"
#include "core/prefs/preferences.h"
#include "features/intake/intake_models.h"
#include "features/intake/intake_repository.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace dadav;

// Builds one fixed queue and times three paths over it. The first changes a price and encodes the
// whole list into the preferences; the second makes the same kind of change through a live
// repository and waits for its writes to drain; the third only decodes text that was encoded
// beforehand. The repository works asynchronously, so its fixture runs the event loop both while
// the queue loads and after each change.
std::vector<IntakeEntry> queueOf300() {
    std::vector<IntakeEntry> entries;
    for (int i = 0; i < 300; ++i) {
        IntakeEntry e;
        // The index is padded with zeros to 12 decimal digits, so entry 150 ends in 000000000150
        // and every id is distinct.
        e.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        e.source = i % 3 == 0 ? IntakeSource::photo : IntakeSource::barcode;
        e.code = QString::number(4006381333931LL + i);
        e.photoUrl =
            QStringLiteral("https://example.org/storage/v1/object/public/knife-covers/u/id-%1.jpg").arg(i);
        e.status = i % 2 == 0 ? IntakeStatus::ready : IntakeStatus::needsDetails;
        e.draft = Json{{"brand", "Benchmade"},  {"model", "Bugout " + std::to_string(i)},
                       {"blade_steel", "S30V"}, {"blade_length_mm", 82.5},
                       {"weight_g", 52.4},      {"notes", "Scanned at the show, second table from the left."},
                       {"category", "knife"},   {"cover_image_url", "https://example.org/c.jpg"}};
        e.purchasePrice = 120.0 + i;
        // Every fourth entry, 75 of the 300, also carries a frozen payload, which makes its
        // encoded form larger; these indexes are even, so all of them have the ready status.
        if (i % 4 == 0) {
            e.knifeId = e.id;
            e.savePayload = e.draft;
            e.saveOwnerId = QStringLiteral("11111111-1111-4111-8111-111111111111");
            e.saveFields =
                QStringList{QStringLiteral("brand"), QStringLiteral("model"), QStringLiteral("notes")};
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

void BM_PersistOneChange(benchmark::State& state) {
    QTemporaryDir dir;
    JsonFilePreferences prefs(
        std::filesystem::path(dir.filePath(QStringLiteral("prefs.json")).toStdString()));
    std::vector<IntakeEntry> entries = queueOf300();
    double price = 1;
    for (auto _ : state) {
        // The price rises on each iteration, so the text to store is never the same as the one
        // before.
        entries[150].purchasePrice = ++price;
        prefs.setString(intakeQueueKey(QStringLiteral("member")), encodeIntakeQueue(entries));
    }
}
BENCHMARK(BM_PersistOneChange)->Unit(benchmark::kMillisecond);

// The queue's own path for one typed price: the change and its write through the write chain
// (only the changed entry encoded again) into the file store.
struct StoredQueue {
    // Declared first and so destroyed last: the folder outlives the store and the repository that
    // use the file in it.
    QTemporaryDir dir;
    std::shared_ptr<JsonFilePreferences> prefs;
    std::shared_ptr<IntakeRepository> repository;

    StoredQueue() {
        prefs = std::make_shared<JsonFilePreferences>(
            std::filesystem::path(dir.filePath(QStringLiteral("prefs.json")).toStdString()));
        const QString member = QStringLiteral("11111111-1111-4111-8111-111111111111");
        // Stored before the repository is created under the same member id, so that it has a queue
        // to restore.
        prefs->setString(intakeQueueKey(member), encodeIntakeQueue(queueOf300()));
        IntakeServices s;
        s.clock = &Clock::system();
        usePreferences(s, prefs);
        repository = IntakeRepository::create(std::move(s), member);
        // Restoring needs the event loop; the wait ends only when entries appear, so the seeded
        // queue must not be empty.
        while (repository->entries().empty())
            QCoreApplication::processEvents();
    }
    ~StoredQueue() { repository->dispose(); }

    void drain() {
        // Taken after the change, then polled while events run, as the write chain advances on
        // this thread's loop.
        const SharedFuture<void> drained = repository->writesDrained();
        while (!drained.isReady())
            QCoreApplication::processEvents();
    }
};

void BM_QueueChangeThenWrite(benchmark::State& state) {
    StoredQueue queue;
    const QString id = queue.repository->entries()[150].id;
    double price = 1;
    for (auto _ : state) {
        queue.repository->setPrice(id, ++price);
        // Inside the timed loop, so that an iteration covers the write and leaves nothing pending
        // for the next.
        queue.drain();
    }
}
BENCHMARK(BM_QueueChangeThenWrite)->Unit(benchmark::kMillisecond);

void BM_Restore(benchmark::State& state) {
    // Encoded once outside the loop, so only decoding is timed.
    const QString text = encodeIntakeQueue(queueOf300());
    for (auto _ : state) {
        auto restored = decodeIntakeQueue(text);
        benchmark::DoNotOptimize(restored);
    }
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond);

} // namespace
