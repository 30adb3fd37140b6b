// SPDX-License-Identifier: GPL-3.0-or-later
// The hosted giveaways' costs: 5,000 open and 24 drawn rows, already parsed, into the browse record
// with their counts and the viewer's entries; the list (its model and painted cards, as
// CreatorGiveawaysScreen holds them) of 5,000 cards to its first painted frame, scrolled a page at a
// time, and the tick that repaints the countdowns in view.
#include "core/async/clock.h"
#include "core/state/provider_container.h"
#include "features/giveaways/creator_giveaway.h"
#include "features/giveaways/creator_giveaway_card.h"
#include "features/giveaways/ui/creator_giveaways_list_model.h"

#include "bench/widget_bench.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QListView>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace dadav {
namespace {

constexpr int kOpen = 5000;
constexpr int kDrawn = 24;

// Rows as the two browse queries answer them: undrawn ones by draw time, latest first, then drawn.
Json hostedRows() {
    const Timestamp now = Clock::system().nowUtc();
    Json rows = Json::array();
    for (int i = 0; i < kOpen + kDrawn; ++i) {
        const bool drawn = i >= kOpen;
        const Timestamp draws = now + std::chrono::minutes(drawn ? -60 * (i - kOpen + 1) : 24 * 60 * 7 - i);
        rows.push_back(
            Json{{"id", "5f1c2d3e-0000-4000-8000-" + std::to_string(100000000000 + i)},
                 {"host_user_id", "11111111-1111-4111-8111-111111111111"},
                 {"channel_id", nullptr},
                 {"host_name", i % 5 ? Json("Host " + std::to_string(i % 97)) : Json()},
                 {"title", "Hosted drop " + std::to_string(i)},
                 {"prize", "A titanium flipper with a carbon-fibre inlay, number " + std::to_string(i)},
                 {"prize_value_usd", 149.5},
                 {"image_url", nullptr},
                 {"url", i % 2 ? Json("https://www.youtube.com/@host" + std::to_string(i)) : Json()},
                 {"ships_to", "US"},
                 {"draws_at", draws.toIso()},
                 {"entry_mode", i % 2 ? "external" : "dadav"},
                 {"draw_mode", "host"},
                 {"follow_to_enter", false},
                 {"host_terms_accepted_at", "2026-12-01T10:00:00.123456+00:00"},
                 {"draw_in_progress", false},
                 {"winner_user_id", drawn ? Json("22222222-2222-4222-8222-222222222222") : Json()},
                 {"winner_name", drawn ? Json("Winner") : Json()},
                 {"total_entries", drawn ? Json(40) : Json()},
                 {"winner_drawn_at", drawn ? Json(draws.toIso()) : Json()},
                 {"announced_at", nullptr},
                 {"reminder_sent_at", nullptr},
                 {"winner_notified_at", nullptr},
                 {"claim_window_hours", nullptr},
                 {"claim_by", nullptr},
                 {"claimed_at", nullptr},
                 {"created_at", "2026-12-01T10:00:00.123456+00:00"},
                 {"updated_at", "2026-12-01T10:00:00.123456+00:00"}});
    }
    return rows;
}

// The counts reply and the viewer's entries, already parsed.
Json countRows(const Json& rows) {
    Json counts = Json::array();
    for (const Json& row : rows) {
        if (row["entry_mode"] == "dadav")
            counts.push_back(Json{{"giveaway_id", row["id"]}, {"entries", 17}});
    }
    return counts;
}

// From parsed rows to the record the list shows: every row read once, the counts, the split.
CreatorGiveawayBrowse browseOf(Json rows, const Json& counts) {
    std::vector<CreatorGiveaway> all;
    all.reserve(rows.size());
    for (Json& row : rows)
        all.emplace_back(std::move(row));
    const QStringList ids = countedCreatorGiveawayIds(all);
    QHash<QString, int> counted;
    counted.reserve(ids.size());
    for (const Json& row : counts)
        counted.insert(json::text(row, "giveaway_id"), static_cast<int>(json::number(row, "entries")));
    QSet<QString> mine;
    for (int i = 0; i < ids.size(); i += 9)
        mine.insert(ids.at(i));
    return composeCreatorGiveawayBrowse(std::move(all), std::move(counted), std::move(mine),
                                        QStringLiteral("33333333-3333-4333-8333-333333333333"),
                                        Clock::system().nowUtc());
}

void BM_HostedBrowse5000Open24Drawn(benchmark::State& state) {
    const Json rows = hostedRows();
    const Json counts = countRows(rows);
    for (auto _ : state) {
        // The rows arrive as the answer's parsed list, which the records take over.
        state.PauseTiming();
        Json arrived = rows;
        state.ResumeTiming();
        CreatorGiveawayBrowse browse = browseOf(std::move(arrived), counts);
        benchmark::DoNotOptimize(browse.active.data());
    }
}
BENCHMARK(BM_HostedBrowse5000Open24Drawn)->Unit(benchmark::kMillisecond);

struct HostedListFrame {
    ProviderContainer container;
    CreatorGiveawayEntryController entry{container};
    QListView view;
    CreatorGiveawaysListModel model{entry, Clock::system()};
    HostedListFrame() {
        // As the screen sets its list up.
        view.setModel(&model);
        view.setItemDelegate(new CreatorGiveawayCardDelegate(&view));
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.resize(728, 800);
        view.show();
        QCoreApplication::processEvents();
    }
    void paint() {
        QImage frame = bench::windowFrame();
        bench::paintFrame(frame, view);
    }
    // The rows' places, as the view works them out before its first frame.
    void layout() { view.doItemsLayout(); }
};

void BM_HostedList5000FirstFrame(benchmark::State& state) {
    const Json rows = hostedRows();
    const CreatorGiveawayBrowse browse = browseOf(rows, countRows(rows));
    HostedListFrame list;
    for (auto _ : state) {
        list.model.setBrowse(browse);
        list.layout();
        list.paint();
    }
}
BENCHMARK(BM_HostedList5000FirstFrame)->Unit(benchmark::kMillisecond);

void BM_HostedList5000ScrollFrame(benchmark::State& state) {
    const Json rows = hostedRows();
    HostedListFrame list;
    list.model.setBrowse(browseOf(rows, countRows(rows)));
    list.layout();
    QScrollBar* bar = list.view.verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        list.paint();
    }
}
BENCHMARK(BM_HostedList5000ScrollFrame)->Unit(benchmark::kMillisecond);

// One tick: the region of the countdowns in view, then those parts painted.
void BM_HostedList5000CountdownTick(benchmark::State& state) {
    const Json rows = hostedRows();
    HostedListFrame list;
    list.model.setBrowse(browseOf(rows, countRows(rows)));
    list.layout();
    list.paint();
    QImage frame = bench::windowFrame();
    if (CreatorGiveawayCardDelegate::countdownRegion(list.view, list.model).rectCount() < 3)
        state.SkipWithError("no countdowns in view");
    for (auto _ : state) {
        const QRegion region = CreatorGiveawayCardDelegate::countdownRegion(list.view, list.model);
        list.view.viewport()->render(&frame, region.boundingRect().topLeft(), region,
                                     QWidget::RenderFlags(QWidget::DrawChildren));
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_HostedList5000CountdownTick)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace dadav
