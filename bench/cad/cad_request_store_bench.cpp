// SPDX-License-Identifier: GPL-3.0-or-later
// The request store with a request of the largest size (6,291,456 bytes): a first persist (decoding,
// the lock, the flushed write and the rename), the same request persisted again over the stored
// one, and a load.
#include "desktop/cad/cad_request_store.h"

#include "testing/temp_dir.h"

#include <QEventLoop>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

const QString kOwner = QStringLiteral("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa");

// A request as the page sends it: three sketches as PNG data addresses (most of the bytes), their
// strokes as point lists, and the conversion settings, padded to exactly the largest size.
QByteArray largestRequest() {
    QByteArray bytes = "{\"requestId\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"mode\":\"knife\","
                       "\"settings\":{\"units\":\"mm\",\"thickness\":3.5,\"bevel\":true},\"strokes\":[";
    for (int i = 0; i < 4'000; ++i)
        bytes += (i ? "," : "") + QByteArray("{\"x\":") + QByteArray::number(i % 1280) +
                 ",\"y\":" + QByteArray::number(i % 720) + ",\"p\":0.5}";
    bytes += "],\"sketches\":[";
    const qsizetype room = (CadRequestStore::kMaxRequestBytes - bytes.size() - 200) / 3;
    for (int i = 0; i < 3; ++i) {
        QByteArray png(room * 3 / 4, char('a' + i));
        bytes += (i ? "," : "") + QByteArray("\"data:image/png;base64,") + png.toBase64().left(room) + "\"";
    }
    bytes += "],\"note\":\"";
    bytes += QByteArray(CadRequestStore::kMaxRequestBytes - bytes.size() - 2, 'x');
    bytes += "\"}";
    return bytes;
}

template <typename T>
void await(QCoro::Task<T> task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    auto run = [](QCoro::Task<T> t, bool& d, std::exception_ptr& e, QEventLoop& l) -> QCoro::Task<void> {
        try {
            (void)co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
        l.quit();
    }(std::move(task), done, error, loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

void BM_PersistLargestRequest(benchmark::State& state) {
    TempDir dir;
    const QByteArray bytes = largestRequest();
    for (auto _ : state) {
        state.PauseTiming();
        CadRequestStore store(dir.path() / "cad-requests", kOwner);
        std::filesystem::remove(store.pendingFile());
        state.ResumeTiming();
        await(store.persist(bytes, [] { return true; }));
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_PersistLargestRequest)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PersistSameLargestRequestAgain(benchmark::State& state) {
    TempDir dir;
    const QByteArray bytes = largestRequest();
    CadRequestStore store(dir.path() / "cad-requests", kOwner);
    await(store.persist(bytes, [] { return true; }));
    for (auto _ : state)
        await(store.persist(bytes, [] { return true; }));
}
BENCHMARK(BM_PersistSameLargestRequestAgain)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LoadLargestRequest(benchmark::State& state) {
    TempDir dir;
    const QByteArray bytes = largestRequest();
    CadRequestStore store(dir.path() / "cad-requests", kOwner);
    await(store.persist(bytes, [] { return true; }));
    for (auto _ : state)
        await(store.load());
}
BENCHMARK(BM_LoadLargestRequest)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
