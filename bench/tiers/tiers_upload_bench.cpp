// SPDX-License-Identifier: GPL-3.0-or-later
// Piece photos: a 6000×4000 camera JPEG prepared into the PNG of at most 1600 pixels that a board
// stores, on the worker thread while the UI thread waits; and a batch of 24 such photos uploaded
// through the studio controller, with how long the UI thread was ever held meanwhile (on a loaded
// machine the longest gap also counts the time the thread waited for a core, which the longest
// stretch of its own user-space CPU time leaves out).
#include "bench/ui_blocks.h"
#include "features/live/studio_image.h"
#include "features/live/tier_studio_controller.h"
#include "features/live/tier_test_harness.h"
#include "testing/encoded_image.h"
#include "testing/run_task.h"

#include <benchmark/benchmark.h>

#include <QCoroFuture>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

using namespace dadav;

// Runs `task` in an event loop that sleeps between events: runTask's loop spins, which would take
// the worker's CPU and show as UI-thread time that the app never spends.
template <typename T>
T awaitOnLoop(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> out;
    [](QCoro::Task<T> running, std::optional<T>& into, QEventLoop& quit) -> QCoro::Task<void> {
        into.emplace(co_await std::move(running));
        quit.quit();
    }(std::move(task), out, loop);
    if (!out)
        loop.exec();
    return std::move(*out);
}

QCoro::Task<bool> ended(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

// The UI thread's own user-space CPU time between two beats of a 1 ms heartbeat, at most: unlike
// the wall-clock gap, it leaves out the time the thread waited for a core, and the kernel's switching
// costs, on a loaded machine.
class UiCpuBlocks final {
public:
    UiCpuBlocks() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
        m_last = threadCpuMs();
        m_timer.start();
    }
    void close() {
        beat();
        m_timer.stop();
    }
    [[nodiscard]] double longest() const { return m_longest; }

private:
    static double threadCpuMs() {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return double(usage.ru_utime.tv_sec) * 1e3 + double(usage.ru_utime.tv_usec) / 1e3;
    }
    void beat() {
        const double now = threadCpuMs();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    double m_last = 0;
    double m_longest = 0;
};

// A photo-like picture: smooth gradients with fine noise, so that neither the JPEG nor the PNG
// compresses unrealistically well.
const QByteArray& cameraJpeg() {
    static const QByteArray bytes = [] {
        QImage image(6000, 4000, QImage::Format_RGB32);
        std::uint32_t seed = 12345;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = static_cast<int>(seed >> 28);
                line[x] = qRgb((x * 255 / 6000 + noise) & 0xFF, (y * 255 / 4000 + noise) & 0xFF,
                               ((x + y) * 255 / 10000) & 0xFF);
            }
        }
        return test::encodedImage(image, "JPEG", 90);
    }();
    return bytes;
}

void BM_PrepareCameraJpegOffTheUiThread(benchmark::State& state) {
    const QByteArray jpeg = cameraJpeg();
    double longest = 0;
    for (auto _ : state) {
        bench::UiBlocks blocks;
        QByteArray png = awaitOnLoop([](QByteArray bytes) -> QCoro::Task<QByteArray> {
            QFuture<QByteArray> prepared = prepareStudioImage(std::move(bytes));
            co_return co_await prepared;
        }(jpeg));
        blocks.close();
        longest = std::max(longest, blocks.longest());
        state.PauseTiming();
        const QImage image = QImage::fromData(png, "PNG");
        if (std::max(image.width(), image.height()) != kStudioImageMaxEdge)
            state.SkipWithError("not prepared to 1600 pixels");
        state.ResumeTiming();
    }
    state.counters["jpeg_mb"] = double(jpeg.size()) / 1e6;
    state.counters["ui_longest_block_ms"] = longest;
}
BENCHMARK(BM_PrepareCameraJpegOffTheUiThread)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_UploadBatchOf24CameraPhotos(benchmark::State& state) {
    const QByteArray jpeg = cameraJpeg();
    double longest = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto repo = std::make_shared<test::FakeTierRepository>();
        repo->addBoard(QStringLiteral("Bench"), test::tierRows(6));
        // The real preparation, as the backend's upload does it before sending.
        repo->uploadWork = [](QByteArray bytes) -> QCoro::Task<void> {
            QFuture<QByteArray> prepared = prepareStudioImage(std::move(bytes));
            (void)co_await prepared;
        };
        TierStudioController studio(repo);
        test::runTask(studio.load());
        std::vector<TierUploadFile> files;
        for (int i = 0; i < kTierUploadBatch; ++i)
            files.push_back({QStringLiteral("photo-%1.jpg").arg(i), jpeg});
        state.ResumeTiming();

        bench::UiBlocks blocks;
        UiCpuBlocks cpu;
        (void)awaitOnLoop(ended(studio.uploadPieces(std::move(files), QString())));
        cpu.close();
        blocks.close();
        longest = std::max(longest, blocks.longest());
        longestCpu = std::max(longestCpu, cpu.longest());
        if (studio.active()->items.size() != std::size_t(kTierUploadBatch) || studio.message())
            state.SkipWithError("wrong outcome");
        state.PauseTiming();
        studio.dispose();
        state.ResumeTiming();
    }
    state.counters["ui_longest_block_ms"] = longest;
    state.counters["ui_longest_cpu_block_ms"] = longestCpu;
}
BENCHMARK(BM_UploadBatchOf24CameraPhotos)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
