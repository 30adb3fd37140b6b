// SPDX-License-Identifier: GPL-3.0-or-later
// Run a Release build: dadav_bench_documents. Each build is awaited on the event loop while a 5 ms
// timer measures the longest gap between its ticks (the worst stall of the loop during the build).
#include "bench_covers.h"
#include "core/api/api_client.h"
#include "features/reports/documents/collection_report_pdf.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Runs the task to its end and answers the longest gap between two ticks of a 5 ms timer, in ms.
// The wait sleeps in an event loop, as the app's does: a loop that polls for the end would spin a
// core and take it from the threads the build runs on.
template <typename T>
double awaitWithProbe(QCoro::Task<T> task, T& out) {
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 worst = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] { worst = std::max(worst, sinceTick.restart()); });
    probe.start();
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    auto drive = [](QCoro::Task<T> running, T& into, bool& finished, std::exception_ptr& error,
                    QEventLoop& waiting) -> QCoro::Task<void> {
        try {
            into = co_await std::move(running);
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        waiting.quit();
    };
    auto driving = drive(std::move(task), out, done, failure, loop);
    QTimer::singleShot(std::chrono::minutes(2), &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    if (!done)
        throw test::TaskDidNotFinish();
    worst = std::max(worst, sinceTick.elapsed());
    return static_cast<double>(worst);
}

QString uuidFor(int i) {
    return u"%1-0000-4000-8000-000000000000"_s.arg(i, 8, 16, QChar(u'0'));
}

// The covers of 1,000 items on a loopback "/api/media", each its own picture. The server runs on a
// thread of its own, as a real backend runs in a process of its own: on the report's thread its
// reads, writes and handlers would be counted as the report's.
struct CoverServer {
    CoverServer() {
        for (int i = 0; i < 1000; ++i)
            covers.push_back(bench::reportCover(i));
        thread.start();
        QMetaObject::invokeMethod(
            &host,
            [this] {
                server = std::make_unique<test::ScriptedHttpServer>();
                server->on("GET", u"/api/media"_s, [this](const test::RecordedRequest& request) {
                    const QString path =
                        QUrlQuery(request.query).queryItemValue(u"path"_s, QUrl::FullyDecoded);
                    const int index = path.left(8).toInt(nullptr, 16);
                    return test::ScriptedResponse{200,
                                                  {{"Content-Type", "image/jpeg"}},
                                                  covers[size_t(index) % covers.size()],
                                                  {},
                                                  false};
                });
            },
            Qt::BlockingQueuedConnection);
        url = server->url();
        api = std::make_shared<ApiClient>(url.toString(), [] { return ApiSession{u"m"_s, u"token"_s}; });
    }
    ~CoverServer() {
        QMetaObject::invokeMethod(
            &host, [this] { server.reset(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    // Item i's cover address, a member media reference the report fetches through "/api/media".
    [[nodiscard]] QString coverUrl(int i) const {
        return url.toString() + u"/storage/v1/object/public/knife-covers/"_s + uuidFor(i) + u"/cover.jpg"_s;
    }
    [[nodiscard]] CoverSource source() const { return CoverSource{api, url, nullptr}; }
    // How many requests the server has taken so far.
    [[nodiscard]] qsizetype requests() {
        qsizetype count = 0;
        QMetaObject::invokeMethod(
            &host, [&] { count = server->requests().size(); }, Qt::BlockingQueuedConnection);
        return count;
    }

    std::vector<QByteArray> covers;
    QThread thread;
    // Lives on `thread`; the server is made, scripted, read and destroyed there.
    struct Host : QObject {
        explicit Host(QThread* on) { moveToThread(on); }
    } host{&thread};
    std::unique_ptr<test::ScriptedHttpServer> server;
    QUrl url;
    std::shared_ptr<ApiClient> api;
};

void BM_CollectionReport1000WithPhotos(benchmark::State& state) {
    CoverServer covers;
    std::vector<Knife> items;
    for (int i = 0; i < 1000; ++i) {
        Knife k;
        k.id = QString::number(i);
        k.brand = u"Brand %1"_s.arg(i % 37);
        k.model = u"Model %1"_s.arg(i);
        k.bladeSteel = u"m390"_s;
        k.purchasePrice = 100 + i;
        k.currentValue = 150 + i;
        k.coverImageUrl = covers.coverUrl(i);
        items.push_back(std::move(k));
    }
    const CollectionReportCurrency currency(u"USD"_s, {});
    double stall = 0;
    QByteArray pdf;
    const double cpuBefore = bench::processCpuMs();
    for (auto _ : state) {
        stall =
            std::max(stall, awaitWithProbe(buildCollectionReportPdf(currency,
                                                                    {u"brand"_s, u"model"_s, u"blade_steel"_s,
                                                                     u"purchase_price"_s, u"current_value"_s},
                                                                    covers.source(), true, u"2026-03-09"_s,
                                                                    items, {{u"brand"_s, false}}),
                                           pdf));
    }
    state.counters["cpu_ms"] =
        benchmark::Counter(bench::processCpuMs() - cpuBefore, benchmark::Counter::kAvgIterations);
    state.counters["file_MB"] = pdf.size() / 1e6;
    state.counters["max_stall_ms"] = stall;
    state.counters["requests"] = covers.requests() / double(state.iterations());
}
BENCHMARK(BM_CollectionReport1000WithPhotos)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The report's photos alone: the 1,000 covers fetched from the same server and made thumbnails.
void BM_ReportCovers1000(benchmark::State& state) {
    CoverServer covers;
    std::vector<ScheduleLine> lines(1000);
    for (int i = 0; i < 1000; ++i)
        lines[size_t(i)].coverUrl = covers.coverUrl(i);
    CoverSlots slots;
    const double cpuBefore = bench::processCpuMs();
    for (auto _ : state)
        awaitWithProbe(loadScheduleCoverImages(lines, covers.source()), slots);
    state.counters["cpu_ms"] =
        benchmark::Counter(bench::processCpuMs() - cpuBefore, benchmark::Counter::kAvgIterations);
    state.counters["filled"] =
        double(std::count_if(slots.begin(), slots.end(), [](const auto& s) { return s.has_value(); }));
}
BENCHMARK(BM_ReportCovers1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The thumbnails alone, one after another on this thread: what each cover costs the report's
// workers once its bytes are in.
void BM_ReportCoverThumbnails1000(benchmark::State& state) {
    std::vector<QByteArray> covers;
    for (int i = 0; i < 1000; ++i)
        covers.push_back(bench::reportCover(i));
    qsizetype bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const QByteArray& cover : covers)
            bytes += scheduleCoverThumbnail(cover).value().size();
    }
    state.counters["us_per_cover"] =
        benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["thumbnail_kB"] = double(bytes) / 1000 / 1000;
}
BENCHMARK(BM_ReportCoverThumbnails1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_InsuranceSchedule(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    std::vector<ScheduleLine> lines;
    for (int i = 0; i < count; ++i) {
        ScheduleLine l;
        l.description = u"Brand %1 Model %2 Variant"_s.arg(i % 41).arg(i);
        l.category = u"knife"_s;
        l.serialNumber = u"SN-%1"_s.arg(i);
        l.acquiredDate = u"2024-05-06"_s;
        l.cost = 100 + i % 300;
        if (i % 9)
            l.value = 120 + i % 500;
        l.quantity = 1 + i % 3;
        lines.push_back(std::move(l));
    }
    InsuranceScheduleInput input{u"USD"_s, false,          u"2026-03-09"_s,
                                 lines,    u"Sam Owner"_s, scheduleTotals(lines)};
    double stall = 0;
    QByteArray pdf;
    for (auto _ : state)
        stall = std::max(stall, awaitWithProbe(buildInsuranceSchedulePdf(input, CoverSource{}), pdf));
    state.counters["file_MB"] = pdf.size() / 1e6;
    state.counters["max_stall_ms"] = stall;
    state.counters["us_per_line"] = benchmark::Counter(
        double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InsuranceSchedule)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace
} // namespace dadav
