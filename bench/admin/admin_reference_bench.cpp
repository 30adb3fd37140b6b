// SPDX-License-Identifier: GPL-3.0-or-later
// The reference catalogue's and the staff lists' costs: `referenceDraft` and the tile texts over
// 10,000 catalogue rows; the catalogue's result list of 2,000 rows, "Knives" with 10,000 records
// and a member search page of 100 rows, each from its answer to the first painted frame; and
// "Knives" scrolled a page at a time.
#include "features/admin/ui/admin_knives_screen.h"
#include "features/admin/users/ui/admin_users_screen.h"
#include "features/catalog/reference_catalog_controller.h"
#include "features/catalog/reference_fields.h"
#include "features/catalog/ui/reference_catalog_screen.h"

#include "bench/widget_bench.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QListView>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace dadav {
namespace {

// Builds made-up JSON rows in memory and times how long list models, delegates and text functions
// take over them. Rows are generated before the timing loops, so their making is not measured. The
// list benchmarks share `ListFrame`, which pairs a view with a model: the first-frame ones hand
// the model its rows again and paint in each pass, while the scroll one fills the model once and
// then only moves the bar and paints. Values vary by remainders of the row number, so runs see the
// same data; here rows 0, 3, 6 and so on have a null variant.
std::vector<Json> catalogueRows(int count) {
    std::vector<Json> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        Json row{{"id", i},
                 {"brand", "Maker " + std::to_string(i % 97)},
                 {"model", "Model " + std::to_string(i)},
                 {"variant", i % 3 ? Json("Variant " + std::to_string(i % 11)) : Json()},
                 {"last_seen", "2026-12-01T10:00:00.000000Z"},
                 {"sources", Json::array({Json{{"url", "https://maker.example/p/" + std::to_string(i)}}})}};
        row["draft"] = Json{{"blade_steel", "M390"},
                            {"opener", "flipper, thumb stud"},
                            {"specs", Json{{"blade_length_mm", 88.9}, {"weight_g", 98}}}};
        rows.push_back(std::move(row));
    }
    return rows;
}

void BM_ReferenceDraftAndTiles10000(benchmark::State& state) {
    const std::vector<Json> rows = catalogueRows(10000);
    for (auto _ : state) {
        // The text lengths are summed and handed to `DoNotOptimize`, so the compiler cannot drop
        // the calls whose results are otherwise unused.
        std::size_t chars = 0;
        for (const Json& row : rows) {
            const Json flat = referenceDraft(row);
            chars += std::size_t(referenceTileTitle(flat).size() + referenceTileSubtitle(flat).size());
        }
        benchmark::DoNotOptimize(chars);
    }
}
BENCHMARK(BM_ReferenceDraftAndTiles10000)->Unit(benchmark::kMillisecond);

// A list view as the screens hold it, 1280x800, with `delegate` painting its rows.
template <typename Model>
struct ListFrame {
    // The view is declared before the model, so it is destroyed after it; Qt views cope with a
    // model that goes first by falling back to an empty one.
    QListView view;
    Model model;
    // Showing the view and running the events here keeps the window's first set-up out of the
    // timed loops. The view does not take ownership of the delegate, so whoever passes one must
    // keep it alive.
    explicit ListFrame(QAbstractItemDelegate* delegate) {
        view.setModel(&model);
        view.setItemDelegate(delegate);
        // With uniform sizes the view measures one item and uses that size for the rest, instead
        // of asking the delegate for a size hint per row.
        view.setUniformItemSizes(true);
        view.resize(1280, 800);
        view.show();
        QCoreApplication::processEvents();
    }
    // The target image is fetched inside the call, so that cost is part of each measured frame.
    void paint() {
        QImage frame = bench::windowFrame();
        bench::paintFrame(frame, view);
    }
};

void BM_CatalogResults2000FirstFrame(benchmark::State& state) {
    const std::vector<Json> rows = catalogueRows(2000);
    ListFrame<ReferenceResultsModel> list(nullptr);
    // The delegate is parented to the view, which exists only once the list is built; hence the
    // null in the constructor and the delegate set here. The parent deletes it.
    list.view.setItemDelegate(new ReferenceTileDelegate(true, &list.view));
    for (auto _ : state) {
        list.model.setRows(rows);
        list.paint();
    }
}
BENCHMARK(BM_CatalogResults2000FirstFrame)->Unit(benchmark::kMillisecond);

// Even rows have a null variant. With 10,000 records the 500 owner handles repeat 20 times each,
// and the values rise from 100 by one per record.
std::vector<AdminKnife> knives(int count) {
    std::vector<AdminKnife> out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        out.emplace_back(Json{{"brand", "Maker " + std::to_string(i % 97)},
                              {"model", "Model " + std::to_string(i)},
                              {"variant", i % 2 ? Json("Stag") : Json()},
                              {"category", "knife"},
                              {"owner_handle", "member" + std::to_string(i % 500)},
                              {"current_value", 100.0 + i}});
    return out;
}

void BM_Knives10000FirstFrame(benchmark::State& state) {
    const std::vector<AdminKnife> rows = knives(10000);
    ListFrame<AdminKnivesModel> list(nullptr);
    list.view.setItemDelegate(new AdminKnifeDelegate(&list.view));
    for (auto _ : state) {
        list.model.setKnives(rows);
        list.paint();
    }
}
BENCHMARK(BM_Knives10000FirstFrame)->Unit(benchmark::kMillisecond);

void BM_Knives10000ScrollFrame(benchmark::State& state) {
    ListFrame<AdminKnivesModel> list(nullptr);
    list.view.setItemDelegate(new AdminKnifeDelegate(&list.view));
    // Filled before the loop, so the measured passes contain the scrolling and painting but not
    // the model's reset.
    list.model.setKnives(knives(10000));
    QScrollBar* bar = list.view.verticalScrollBar();
    for (auto _ : state) {
        // Goes one page on, or back to the top when a full page no longer fits. With a maximum of
        // 1000 and a page of 400 the values run 0, 400, 800, then 0 again, since 1200 is past the
        // end.
        bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        list.paint();
    }
}
BENCHMARK(BM_Knives10000ScrollFrame)->Unit(benchmark::kMillisecond);

void BM_MemberSearchPage100(benchmark::State& state) {
    std::vector<AdminUserRow> rows;
    // Rows 0, 10, 20 and so on are admins, giving 10 among the 100. The total of 250 exceeds the
    // rows given, as on one page of a longer result.
    for (int i = 0; i < 100; ++i)
        rows.emplace_back(Json{{"id", "u" + std::to_string(i)},
                               {"handle", "member" + std::to_string(i)},
                               {"display_name", "Member " + std::to_string(i)},
                               {"email", "member" + std::to_string(i) + "@example.com"},
                               {"role", i % 10 ? "user" : "admin"},
                               {"total_count", 250}});
    ListFrame<AdminUsersModel> list(nullptr);
    list.view.setItemDelegate(new AdminUserDelegate(&list.view));
    for (auto _ : state) {
        list.model.setRows(rows);
        list.paint();
    }
}
BENCHMARK(BM_MemberSearchPage100)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace dadav
