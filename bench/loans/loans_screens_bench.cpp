// SPDX-License-Identifier: GPL-3.0-or-later
// The loan screens offscreen at 1280x800: the item dropdown of the new-loan form filled with 10,000
// choices; a list page of 50 loans, from the page the controller holds to its painted frame.
#include "bench/widget_bench.h"
#include "features/loans/loans_list_controller.h"
#include "features/loans/loans_test_pages.h"
#include "features/loans/new_loan_controller.h"
#include "features/loans/ui/loans_screen.h"
#include "features/loans/ui/loans_ui_parts.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QComboBox>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

void BM_LoanItemDropdown10000(benchmark::State& state) {
    LoanChoiceLoad load;
    load.phase = LoanChoiceLoad::Phase::Loaded;
    for (int i = 0; i < 10'000; ++i)
        load.choices.push_back(
            {QStringLiteral("k%1").arg(i), QStringLiteral("Spyderco Paramilitary %1").arg(i)});
    const std::optional<QString> selected = QStringLiteral("k5000");
    for (auto _ : state) {
        state.PauseTiming();
        QComboBox box;
        state.ResumeTiming();
        fillLoanChoices(&box, load, selected);
        benchmark::DoNotOptimize(box.count());
    }
}
BENCHMARK(BM_LoanItemDropdown10000)->Unit(benchmark::kMillisecond);

void BM_LoanListPage50Painted(benchmark::State& state) {
    test::ScriptedWindow w;
    Json items = Json::array();
    for (int i = 0; i < 50; ++i)
        items.push_back(loans_test::loanObject("l-" + std::to_string(i),
                                               {{"due_at", i % 3 == 0 ? Json("2026-12-10") : Json()},
                                                {"item_model", "Paramilitary " + std::to_string(i)}}));
    w.site.on("GET", QStringLiteral("/api/loans"),
              test::ScriptedResponse::json(200, loans_test::loanPageJson(items, true)));
    LoansScreen screen(*w.container);
    screen.resize(1280, 800);
    screen.show();
    while (!screen.controller() || screen.controller()->phase() != LoansListController::Phase::Loaded)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // The page arriving: the rows built, laid out and the first frame painted.
        Q_EMIT screen.controller()->changed();
        QImage frame = bench::windowFrame();
        bench::paintFrame(frame, screen);
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoanListPage50Painted)->Unit(benchmark::kMillisecond);

} // namespace
