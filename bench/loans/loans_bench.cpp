// SPDX-License-Identifier: GPL-3.0-or-later
// `LoansRepository::loanableItems` over 10,000 owned single pieces on a scripted backend: 21 reads
// of at most 500 rows (the last one empty), each row made into a choice. The UI thread waits in a
// blocking event loop, so its CPU time is the client's work (and the scripted server's, which
// answers on the same thread); the wall time adds the loopback's round trips.
#include "core/api/api_providers.h"
#include "core/json/json.h"
#include "features/loans/loans_repository.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QEventLoop>
#include <QUrlQuery>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

QCoro::Task<void> collect(QCoro::Task<std::vector<LoanChoice>> read, std::vector<LoanChoice>* into,
                          bool* done, QEventLoop* loop) {
    *into = co_await std::move(read);
    *done = true;
    loop->quit();
}

// Pages of the 10,000 items, answered by their "offset".
std::vector<QByteArray> itemPages() {
    std::vector<QByteArray> pages;
    for (int page = 0; page <= 20; ++page) {
        Json rows = Json::array();
        for (int i = page * 500; i < std::min(10'000, page * 500 + 500); ++i)
            rows.push_back(Json{{"id", "00000000-0000-4000-8000-" + std::to_string(100000000000LL + i)},
                                {"brand", i % 7 == 0 ? Json() : Json("Spyderco")},
                                {"model", "Paramilitary " + std::to_string(i)}});
        pages.push_back(dumpJson(rows));
    }
    return pages;
}

void BM_LoanableItems10000(benchmark::State& state) {
    test::ScriptedWindow w;
    const std::vector<QByteArray> pages = itemPages();
    w.backend.server.on(
        "GET", QStringLiteral("/rest/v1/knives"), [&pages](const test::RecordedRequest& request) {
            const int offset = QUrlQuery(request.query).queryItemValue(QStringLiteral("offset")).toInt();
            return test::ScriptedResponse::json(200, pages.at(std::size_t(offset / 500)));
        });
    LoansRepository repository(w.container->read(apiClientProvider), w.backend.client, test::kScriptedMember);
    std::size_t items = 0;
    for (auto _ : state) {
        std::vector<LoanChoice> read;
        bool done = false;
        QEventLoop loop;
        QCoro::Task<void> running = collect(repository.loanableItems(), &read, &done, &loop);
        if (!done)
            loop.exec();
        items = read.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = double(items);
    state.counters["reads"] = double(w.backend.server.requests().size()) / double(state.iterations());
}
BENCHMARK(BM_LoanableItems10000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
