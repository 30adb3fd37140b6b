// SPDX-License-Identifier: GPL-3.0-or-later
// The review screen over a queue of 300 entries, offscreen: from the queue at hand to the first
// painted frame, and one entry's change (a typed price) until its row is painted again.
#include "bench/widget_bench.h"
#include "core/async/clock.h"
#include "features/intake/intake_repository.h"
#include "features/intake/ui/intake_review_model.h"
#include "features/intake/ui/intake_review_screen.h"

#include <QImage>
#include <QListView>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

// Times the review screen's drawing on a made-up queue. The entries are encoded to the text the
// repository expects in its store, a stubbed preference read hands that text back, and the loaded
// repository then feeds a whole screen or a bare model with list and delegate, whose paint lands
// in a QImage. The first benchmark builds a new repository and screen for each pass; the other two
// keep one set and change the same entry again and again. This member id is given to the
// repository both as its owner and as the signed-in account.
const QString kMember = QStringLiteral("11111111-1111-4111-8111-111111111111");

// Ids are padded to twelve digits, so entry 7 ends in 000000000007, and ids and codes both differ
// from entry to entry. Every third entry, starting at 0, needs details: 100 of the 300. Entry 1,
// which the later benchmarks edit, is a ready one.
QString storedQueueOf300() {
    std::vector<IntakeEntry> entries;
    for (int i = 0; i < 300; ++i) {
        IntakeEntry e;
        e.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        e.source = IntakeSource::barcode;
        e.code = QString::number(4006381333931LL + i);
        e.status = i % 3 == 0 ? IntakeStatus::needsDetails : IntakeStatus::ready;
        e.draft =
            Json{{"brand", "Benchmade"}, {"model", "Bugout " + std::to_string(i)}, {"category", "knife"}};
        e.purchasePrice = 120.0 + i;
        entries.push_back(std::move(e));
    }
    return encodeIntakeQueue(entries);
}

std::shared_ptr<IntakeRepository> queue(const QString& stored) {
    IntakeServices s;
    s.clock = &Clock::system();
    s.lookupBarcode = [](QString) -> QCoro::Task<Json> { co_return Json::object(); };
    s.readPreference = [stored](QString) -> QCoro::Task<std::optional<QString>> { co_return stored; };
    s.writePreference = [](QString, QString) -> QCoro::Task<bool> { co_return true; };
    s.currentAccountId = [] { return std::optional<QString>(kMember); };
    auto repository = IntakeRepository::create(std::move(s), kMember);
    // The entries arrive through the event loop, so it is pumped until they are there. This wait
    // has no time limit: a stored text that yields no entries would keep it spinning.
    while (repository->entries().empty())
        QCoreApplication::processEvents();
    return repository;
}

IntakeReviewScreen::Services services(std::shared_ptr<IntakeRepository> repository) {
    return {.repository = std::move(repository),
            .coverFetch = [](QString) -> QCoro::Task<QByteArray> { co_return QByteArray(); },
            .go = [](QString) {},
            .back = [] {},
            .push = [](QString, QVariant) {}};
}

void BM_ReviewFirstPaint300(benchmark::State& state) {
    const QString stored = storedQueueOf300();
    QImage frame = bench::windowFrame();
    for (auto _ : state) {
        state.PauseTiming();
        // Loading the queue stays outside the clock, while building the screen counts. So does
        // destroying it, since the screen goes out of scope after timing has resumed.
        auto repository = queue(stored);
        state.ResumeTiming();
        IntakeReviewScreen screen(services(repository));
        screen.resize(1280, 800);
        screen.show();
        QCoreApplication::processEvents();
        screen.render(&frame);
        benchmark::DoNotOptimize(frame.bits());
        state.PauseTiming();
        repository->dispose();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReviewFirstPaint300)->Unit(benchmark::kMillisecond);

void BM_ReviewOneEntryRepainted300(benchmark::State& state) {
    auto repository = queue(storedQueueOf300());
    IntakeReviewScreen screen(services(repository));
    screen.resize(1280, 800);
    screen.show();
    QCoreApplication::processEvents();
    const QString id = repository->entries()[1].id;
    QListView& list = screen.list();
    QImage frame = bench::windowFrame();
    double price = 1;
    for (auto _ : state) {
        screen.model().editPrice(id, QString::number(price));
        // A price that rises on each pass keeps the edit a real change, not the same value typed
        // twice.
        price += 1;
        // The row is looked up again after the edit, so the rectangle painted is where the entry
        // stands now.
        const QRect row = list.visualRect(screen.model().index(screen.model().rowOf(id)));
        list.viewport()->render(&frame, row.topLeft(), QRegion(row));
        benchmark::DoNotOptimize(frame.bits());
    }
    repository->dispose();
}
BENCHMARK(BM_ReviewOneEntryRepainted300)->Unit(benchmark::kMicrosecond);

// The list's own part of one change: the queue has changed (its store write not counted), the model
// reads it again and the one changed row is painted.
void BM_ReviewRowRefreshAndPaint300(benchmark::State& state) {
    auto repository = queue(storedQueueOf300());
    IntakeReviewModel model(repository, nullptr);
    QListView list;
    list.setModel(&model);
    // A view does not own its delegate; the list as parent deletes it.
    list.setItemDelegate(new IntakeReviewDelegate(model, &list));
    list.resize(760, 800);
    list.show();
    QCoreApplication::processEvents();
    const QString id = repository->entries()[1].id;
    QImage frame(760, 800, QImage::Format_ARGB32_Premultiplied);
    double price = 1;
    for (auto _ : state) {
        state.PauseTiming();
        repository->setPrice(id, price);
        price += 1;
        state.ResumeTiming();
        model.refresh();
        const QRect row = list.visualRect(model.index(model.rowOf(id)));
        list.viewport()->render(&frame, row.topLeft(), QRegion(row));
        benchmark::DoNotOptimize(frame.bits());
    }
    repository->dispose();
}
BENCHMARK(BM_ReviewRowRefreshAndPaint300)->Unit(benchmark::kMicrosecond);

} // namespace
