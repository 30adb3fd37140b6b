// SPDX-License-Identifier: GPL-3.0-or-later
// The show directory's costs: 10,000 `shows` rows from the answer's bytes into records; the
// directory's list (its model and painted cards, as ShowsScreen holds them) of 10,000 shows from
// the records to the first painted frame, and scrolled a page at a time; the upcoming banner's count
// of 20,000 listing rows over the window's shows.
#include "features/shows/shows_repository.h"
#include "features/shows/shows_rules.h"
#include "features/shows/ui/shows_directory_model.h"

#include "bench/widget_bench.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QListView>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace dadav {
namespace {

// Generates show rows as JSON text and feeds them to the reading, drawing and counting code. The
// text is made before the timed loops, and each benchmark enters the chain at a different point:
// from bytes, from parsed rows, or from finished records. The two frame benchmarks share
// DirectoryFrame, which must have its model filled through setShows before paint() has any cards
// to draw. The banner benchmark needs no widget and works on records and listing rows alone.
std::string showRowsText(int count) {
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        // Stopping at 28 keeps the date valid in every month, February included. Months and days
        // below 10 get a leading zero: row 8 starts on 2027-09-09, row 9 on 2027-10-10. No start
        // falls after the fixed end date of 2027-12-31.
        const int day = 1 + i % 28;
        rows.push_back(
            Json{{"id", "8d3f2c1e-0000-4000-8000-" + std::to_string(100000000000 + i)},
                 {"name", "Knife Show " + std::to_string(i)},
                 {"location", i % 4 ? Json("City " + std::to_string(i % 300) + ", ST") : Json()},
                 {"start_date", "2027-" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(1 + i % 12) +
                                    "-" + (day < 10 ? "0" : "") + std::to_string(day)},
                 {"end_date", i % 3 ? Json() : Json("2027-12-31")},
                 {"url", i % 2 ? Json("https://show" + std::to_string(i) + ".example/") : Json()},
                 {"created_by", "11111111-1111-4111-8111-111111111111"},
                 {"created_at", "2026-12-01T10:00:00.123456+00:00"}});
    }
    return dumpJsonText(rows);
}

// As the repository reads an answer: the bytes straight to records.
void BM_ShowRows10000ToRecords(benchmark::State& state) {
    const QByteArray answer = QByteArray::fromStdString(showRowsText(10000));
    for (auto _ : state) {
        std::vector<Show> shows = showsFromText(answer);
        benchmark::DoNotOptimize(shows.data());
    }
}
BENCHMARK(BM_ShowRows10000ToRecords)->Unit(benchmark::kMillisecond);

// The records' share alone, from rows already parsed.
void BM_ShowRows10000ParsedToRecords(benchmark::State& state) {
    // Parsed before the loop, so the difference from the benchmark above is roughly the cost of
    // parsing the text.
    const Json rows = parseJson(showRowsText(10000));
    for (auto _ : state) {
        std::vector<Show> shows = showsFromRows(rows);
        benchmark::DoNotOptimize(shows.data());
    }
}
BENCHMARK(BM_ShowRows10000ParsedToRecords)->Unit(benchmark::kMillisecond);

// The view owns neither its model nor its delegate through the setters. The model is therefore a
// member, and the delegate gets the view as its parent, which deletes it.
struct DirectoryFrame {
    QListView view;
    ShowsDirectoryModel model;
    DirectoryFrame() {
        view.setModel(&model);
        view.setItemDelegate(new ShowCardDelegate(&view));
        // Lets the view take one card's size for all rows instead of asking for 10,000 sizes. It
        // holds only while all cards have the same size.
        view.setUniformItemSizes(true);
        // Makes the scroll bar count in pixels, so a page step is a distance in pixels rather than
        // a number of cards.
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.resize(1280, 800);
        view.show();
        // Handles the pending show and resize events now, so they don't fall into the first timed
        // pass.
        QCoreApplication::processEvents();
    }
    void paint() {
        QImage frame = bench::windowFrame();
        bench::paintFrame(frame, view);
    }
};

// The window is reused, so a pass costs setting the records into the model and painting the top of
// the list, not creating the view.
void BM_Directory10000FirstFrame(benchmark::State& state) {
    const std::vector<Show> shows = showsFromRows(parseJson(showRowsText(10000)));
    DirectoryFrame directory;
    for (auto _ : state) {
        directory.model.setShows(shows);
        directory.paint();
    }
}
BENCHMARK(BM_Directory10000FirstFrame)->Unit(benchmark::kMillisecond);

void BM_Directory10000ScrollFrame(benchmark::State& state) {
    DirectoryFrame directory;
    directory.model.setShows(showsFromRows(parseJson(showRowsText(10000))));
    QScrollBar* bar = directory.view.verticalScrollBar();
    for (auto _ : state) {
        // Jumps back to the top when a full step would pass the end, so the loop can run for any
        // number of passes. With a maximum of 1000 and a step of 300 the positions are 0, 300,
        // 600, 900, then 0 again.
        bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        directory.paint();
    }
}
BENCHMARK(BM_Directory10000ScrollFrame)->Unit(benchmark::kMillisecond);

void BM_UpcomingCount20000Listings(benchmark::State& state) {
    const std::vector<Show> shows = showsFromRows(parseJson(showRowsText(200)));
    Json listings = Json::array();
    // 7 shares no factor with 200, so the index visits all 200 shows before it repeats: 0, 7, 14
    // and so on. Each show ends up with 20,000 / 200 = 100 listings, and neighbouring rows belong
    // to different shows.
    for (int i = 0; i < 20000; ++i)
        listings.push_back(Json{{"show_id", shows[std::size_t(i * 7 % 200)].id.toStdString()}});
    for (auto _ : state) {
        // The counting by show runs inside the loop as well, so the time covers both the tally and
        // its joining with the shows.
        std::vector<UpcomingShow> upcoming = upcomingWithCounts(shows, listingCountsByShow(listings));
        benchmark::DoNotOptimize(upcoming.data());
    }
}
BENCHMARK(BM_UpcomingCount20000Listings)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace dadav
