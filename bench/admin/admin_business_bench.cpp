// SPDX-License-Identifier: GPL-3.0-or-later
// A report page of 50 member rows: the credits answer read into its table and drawn through
// `adminTable` to its first painted frame.
#include "features/admin/business/admin_analytics.h"
#include "features/admin/ui/admin_report.h"

#include "bench/widget_bench.h"

#include <nlohmann/json.hpp>

#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace dadav {
namespace {

// Times how a JSON credits answer becomes a painted table. The answer is built once, outside the
// timed loop; each pass then parses it into a report, lays the table out in a new page and paints
// that page into a frame that all passes share.
Json creditsPage(int rows) {
    Json members = Json::array();
    // Every fifth row, starting with the first, has an empty handle, so the page mixes members
    // with and without one.
    for (int i = 0; i < rows; ++i)
        members.push_back(Json{{"id", "member-" + std::to_string(i)},
                               {"handle", i % 5 ? "collector_" + std::to_string(i) : ""},
                               {"purchased", i * 25},
                               {"balance", 1000 - i},
                               {"allowance", i % 7},
                               {"spent", i * 3},
                               {"last", "2026-03-04T05:06:07Z"}});
    return Json{{"summary", {{"lifetime_purchased", 125000}, {"outstanding_credits", 40210}}},
                {"users", {{"rows", members}, {"page", 1}, {"total", 4000}, {"has_more", true}}}};
}

void BM_AdminReportPage50RowsFirstFrame(benchmark::State& state) {
    const Json answer = creditsPage(50);
    QImage frame = bench::windowFrame();
    for (auto _ : state) {
        // A new page for each pass keeps every frame a first frame; the page owns its layout and
        // table and deletes them when the pass ends.
        QWidget page;
        page.resize(1280, 800);
        auto* column = new QVBoxLayout(&page);
        const AdminAnalyticsReport report = adminAnalyticsReport(AdminAnalytics::credits, answer);
        // Takes the last table of the report by reference, so the report must stay alive while the
        // table is built.
        const AdminAnalyticsTable& members = report.tables.back();
        column->addWidget(adminTable(members.headers, members.rows, &page));
        bench::paintFrame(frame, page);
    }
}
BENCHMARK(BM_AdminReportPage50RowsFirstFrame)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace dadav
